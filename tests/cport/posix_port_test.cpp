// The port on the POSIX backend, over a pseudo-terminal whose far end takes
// nothing: transfers that need no device, and transfers ended by Close, end
// as they do on Windows.
#include <gtest/gtest.h>

#include <string>

#include "cport/comport.h"
#include "cport/fw/headless_application.h"
#include "platform/pty_fixture.h"

namespace cport {
namespace {

class PortOnPty : public ::testing::Test {
 protected:
  PortOnPty() {
    prefix.Map(7, pty.SlavePath());
    port.SetPort(u"COM7");
  }

  // The error that `body` raises, or 0 when it raises none.
  template <class Body>
  int Raised(Body body) {
    try {
      body();
    } catch (const EComPort& e) {
      message = e.what();
      return e.WinCode();
    }
    return 0;
  }

  // The test's thread is the UI thread the notifications are meant for.
  cport::fw::HeadlessApplication app;
  cport::comm::test::PtyPair pty;
  cport::comm::test::TempPrefix prefix;
  TComPort port{nullptr};
  std::string message;
};

TEST_F(PortOnPty, EmptyTransfersOnAClosedPortRaiseNothing) {
  ASSERT_FALSE(port.Connected());
  std::u16string text = u"old";
  EXPECT_EQ(Raised([&] { EXPECT_EQ(port.WriteStr(u""), 0); }), 0) << message;
  EXPECT_EQ(Raised([&] { EXPECT_EQ(port.ReadStr(text, 0), 0); }), 0) << message;
  EXPECT_TRUE(text.empty());
}

TEST_F(PortOnPty, TransferEndedByCloseIsReportedAborted) {
  ASSERT_TRUE(pty.Ok());
  port.Open();
  const std::string flood(1 << 20, 'f');
  PAsync async = nullptr;
  AllocAsync(async);
  port.WriteAsync(flood.data(), static_cast<std::int32_t>(flood.size()), async);
  port.Close();
  EXPECT_EQ(Raised([&] { port.WaitForAsync(async); }),
            static_cast<int>(cport::comm::kErrorOperationAborted))
      << message;
  EXPECT_EQ(message.rfind("WriteFile function failed", 0), 0u) << message;
  ReleaseAsync(async);
}

// "Send a command and close": every byte a completed Write reported as
// written reaches the far end, though Close discards the driver's queues
// right after it (the event thread, watching every event, does so on its
// way out).
TEST_F(PortOnPty, CloseKeepsWhatACompletedWriteSent) {
  ASSERT_TRUE(pty.Ok());
  ASSERT_FALSE(port.Events().Empty());
  const std::string command(200, 'c');
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    port.Open();
    ASSERT_EQ(port.Write(command.data(), 200), 200);
    port.Close();
    EXPECT_EQ(pty.Receive(200).size(), 200u);
    pty.Drain();
  }
}

}  // namespace
}  // namespace cport
