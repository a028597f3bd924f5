// How a gang's device process ended, in words a user can act on: its exit
// code, or the signal that killed it (never "exit code -1"); a request to
// stop passed on to it; and its end waited for, bounded, also where no
// descriptor is left to watch it with.
#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace dov::flash {
namespace {

TEST(ChildProcess, SaysHowItEnded) {
  const struct {
    const char* script;
    const char* ending;
  } cases[] = {
      {"exit 0", "exit code 0"},
      {"exit 3", "exit code 3"},
      {"kill -KILL $$", "killed by SIGKILL"},
      {"kill -SEGV $$", "killed by SIGSEGV"},
  };
  for (const auto& c : cases) {
    TChildProcess child("/bin/sh", {"-c", c.script});
    child.Wait();
    EXPECT_EQ(child.Ending(), c.ending) << c.script;
  }
}

TEST(ChildProcess, PassesARequestToStopOn) {
  // The child says it is ready only once its handler is in place.
  TChildProcess child("/bin/sh", {"-c",
                                  "trap 'exit 143' TERM; echo ready >&2; "
                                  "while :; do sleep 0.05; done"});
  std::string line;
  ASSERT_TRUE(child.ReadErrorLine(line));
  EXPECT_EQ(line, "ready");
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 143);
  child.Signal(SIGTERM);  // ended: nothing is sent
}

TEST(ChildProcess, WaitsForItsEndWithNoDescriptorLeftToWatchIt) {
  using namespace std::chrono_literals;
  TChildProcess ending("/bin/sh", {"-c", "exec sleep 0.2"});
  TChildProcess running("/bin/sh", {"-c", "exec sleep 60"});
  // The next descriptor would pass the limit: the end is looked for
  // without one.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int next = ::dup(STDIN_FILENO);
  ::close(next);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(next);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const bool ended = ending.WaitFor(10s);
  const bool ranOn = !running.WaitFor(100ms);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(ranOn);
  running.Kill();
  EXPECT_EQ(running.Wait(), -1);
  EXPECT_EQ(ending.Wait(), 0);
}

}  // namespace
}  // namespace dov::flash
