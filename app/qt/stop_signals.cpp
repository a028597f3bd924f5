#include "stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace dov {
namespace {

// The pipe's writing end for the handler; -1 while nothing watches.
volatile sig_atomic_t g_stopPipe = -1;

extern "C" void OnStopSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe already holds a request; nothing is lost by dropping this.
  [[maybe_unused]] const ssize_t written = ::write(g_stopPipe, &number, 1);
  errno = saved;
}

}  // namespace

TStopSignals::TStopSignals(std::function<void(int)> onStop)
    : onStop_(std::move(onStop)) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  read_ = cport::comm::posix::UniqueFd(ends[0]);
  write_ = cport::comm::posix::UniqueFd(ends[1]);
  notifier_ =
      std::make_unique<QSocketNotifier>(read_.get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this,
                   [this] { Take(); });
  g_stopPipe = write_.get();
  // A write under way goes on; the request is seen at the next pause.
  handlers_.emplace(std::initializer_list<int>{SIGTERM, SIGHUP}, OnStopSignal);
}

TStopSignals::~TStopSignals() {
  handlers_.reset();
  g_stopPipe = -1;
}

void TStopSignals::Take() {
  unsigned char number = 0;
  while (::read(read_.get(), &number, 1) == 1) {
    if (signal_ != 0) continue;
    signal_ = number;
    onStop_(signal_);
  }
}

}  // namespace dov
