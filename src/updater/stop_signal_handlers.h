// A program's handler for the signals that ask it to stop (SIGINT, SIGTERM,
// SIGHUP) on POSIX systems. A signal the program was started with ignored
// stays ignored, as nohup leaves SIGHUP and a shell leaves SIGINT for a job
// it runs in the background: whoever started the program asked for that.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace dov {

class TStopSignalHandlers {
 public:
  // From now on the system calls `handler` for each of `stops` that was
  // not ignored, and for `anyway` (0: none) even if it was; it runs on the
  // thread the system picks, with the other signals of the set held back,
  // and calls it interrupts go on after it (SA_RESTART).
  TStopSignalHandlers(std::initializer_list<int> stops, void (*handler)(int),
                      int anyway = 0);
  // Gives each signal it handles the action that signal had before.
  ~TStopSignalHandlers();
  TStopSignalHandlers(const TStopSignalHandlers&) = delete;
  TStopSignalHandlers& operator=(const TStopSignalHandlers&) = delete;

 private:
  std::vector<std::pair<int, struct sigaction>> saved_;
};

}  // namespace dov
