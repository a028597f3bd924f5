// A program that makes no application has no UI thread: its ports deliver
// their notifications on their event threads, whatever SyncMethod says.
// Nothing in this program chooses a UI thread.
#include <atomic>
#include <thread>

#include "cport/fw/synchronize.h"
#include "port_fixture.h"

namespace cport::testing {
namespace {

TEST_F(PortTest, WithoutAnApplicationTheEventThreadDelivers) {
  ASSERT_EQ(cport::fw::MainThreadId(), std::thread::id{});
  for (TSyncMethod mode : {smThreadSync, smWindowSync, smNone}) {
    SCOPED_TRACE(mode);
    std::atomic<int> received{0};
    std::atomic<bool> onThisThread{false};
    const std::thread::id self = std::this_thread::get_id();
    port.SetSyncMethod(mode);
    port.SetEvents({evRxChar});
    port.SetOnRxChar([&](cport::fw::TObject*, std::int32_t count) {
      onThisThread = std::this_thread::get_id() == self;
      std::u16string drop;
      port.ReadStr(drop, count);
      received += count;
    });
    port.Open();
    fake.Receive("ab");
    EXPECT_TRUE(WaitUntil([&] { return received == 2; }));
    EXPECT_FALSE(onThisThread);
    port.Close();
    port.SetOnRxChar(nullptr);
  }
}

}  // namespace
}  // namespace cport::testing
