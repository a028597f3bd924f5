// The requests to end the program that a desktop session sends: SIGTERM at
// shutdown, SIGHUP when the user logs out or the terminal goes. The signal
// handler only writes the signal's number to a pipe (safe in a handler);
// the pipe's reading end wakes Qt's event loop, which hands the request to
// the program on the UI thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <optional>

#include "cport/comm/posix/unique_fd.h"
#include "updater/stop_signal_handlers.h"

namespace dov {

class TStopSignals : public QObject {
 public:
  // Watches SIGTERM and SIGHUP from now until the object goes, but not one
  // the program was started with ignored. `onStop` runs on the UI thread, in
  // the event loop or in an update's pause, for the first request; later
  // ones are noted no further.
  explicit TStopSignals(std::function<void(int)> onStop);
  // Gives the signals back the actions they had before.
  ~TStopSignals() override;
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // The first request's signal, or 0 while none came.
  int Signal() const { return signal_; }
  // The exit code for it: 128 plus the signal, as a shell reports a program
  // that the signal ended.
  int ExitCode() const { return 128 + signal_; }

 private:
  void Take();

  cport::comm::posix::UniqueFd read_;
  cport::comm::posix::UniqueFd write_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void(int)> onStop_;
  int signal_ = 0;
  // Made once the pipe is there, taken down before it goes.
  std::optional<TStopSignalHandlers> handlers_;
};

}  // namespace dov
