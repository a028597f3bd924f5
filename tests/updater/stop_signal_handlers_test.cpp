// The stop signals' handler: a signal the program was started with ignored
// stays ignored unless it is asked for anyway, and each signal gets back the
// action it had before once the handler goes.
#include "updater/stop_signal_handlers.h"

#include <gtest/gtest.h>

namespace dov {
namespace {

volatile sig_atomic_t g_handled = 0;

extern "C" void Handle(int signal) { g_handled = signal; }
extern "C" void Before(int) {}

using THandler = void (*)(int);

THandler Current(int signal) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// Sets `handler` for `signal` and puts back what was there when it goes.
class TAction {
 public:
  TAction(int signal, THandler handler) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, &saved_);
  }
  ~TAction() { ::sigaction(signal_, &saved_, nullptr); }

 private:
  int signal_;
  struct sigaction saved_ {};
};

TEST(StopSignalHandlers, LeaveIgnoredSignalsAloneAndRestoreWhatWasThere) {
  const struct {
    int anyway;
    THandler hup;  // SIGHUP's action while the handlers are in place
  } cases[] = {{0, SIG_IGN}, {SIGHUP, Handle}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anyway);
    const TAction ignored(SIGHUP, SIG_IGN);
    const TAction own(SIGTERM, Before);
    {
      const TStopSignalHandlers handlers({SIGTERM, SIGHUP}, Handle, c.anyway);
      EXPECT_EQ(Current(SIGHUP), c.hup);
      g_handled = 0;
      ::raise(SIGTERM);
      EXPECT_EQ(g_handled, SIGTERM);
    }
    EXPECT_EQ(Current(SIGHUP), SIG_IGN);
    EXPECT_EQ(Current(SIGTERM), Before);
  }
}

}  // namespace
}  // namespace dov
