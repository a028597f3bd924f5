// The error messages, the OnException path and the link registration
// errors.
#include "cport/fw/text.h"
#include "error_texts.h"
#include "port_fixture.h"

namespace cport::testing {
namespace {

using ::testing::ElementsAre;

// A port whose error path the test drives directly.
class ReportingPort : public TComPort {
 public:
  using TComPort::TComPort;
  using TCustomComPort::RaisePortError;
};

// Every code's message, alone and with a system number; the handler's kind
// and message for each code.
TEST(EComPortMessage, EveryCodeHasItsTextAndTheSystemNumberFollows) {
  cport::comm::FakeComm fake;
  cport::comm::ScopedApi scope(fake);
  ReportingPort port(nullptr);
  TComExceptions kind{};
  std::u16string message;
  // The handler keeps only the latest report, which the loop checks right after each raise.
  port.SetOnException([&](cport::fw::TObject*, TComExceptions k,
                          const std::u16string& m, std::int64_t,
                          const std::u16string&) {
    kind = k;
    message = m;
  });
  // Codes 1 to 24 each have a text; 0 and 25, just outside that range, give an empty message, as
  // checked after the loop.
  for (int code = 1; code <= 24; ++code) {
    SCOPED_TRACE(code);
    const std::string text = kErrorTexts[static_cast<std::size_t>(code)];
    EXPECT_EQ(Text(EComPort(code)), text);
    // Without a system number WinCode is -1 and the text has no suffix; any given number, even a
    // negative one, appends " (Error: n)".
    EXPECT_EQ(EComPort(code).WinCode(), -1);
    EXPECT_EQ(Text(EComPort(code, 2)), text + " (Error: 2)");
    EXPECT_EQ(Text(EComPort(code, -5)), text + " (Error: -5)");
    EXPECT_EQ(EComPort(code, -5).WinCode(), -5);
    EXPECT_EQ(EComPort(code, 0).Code(), code);
    // With a handler set, the error is reported instead of thrown; the kind enum starts at zero,
    // so code 1 arrives as kind 0.
    port.RaisePortError(static_cast<std::uint16_t>(code), 0);
    EXPECT_EQ(static_cast<int>(kind), code - 1);
    EXPECT_EQ(cport::fw::ToUtf8(message), text);
  }
  EXPECT_EQ(PortErrorMessage(0), u"");
  EXPECT_EQ(PortErrorMessage(25), u"");
}

// Reports made through a real failing call of the port.
TEST_F(PortTest, RaisedErrorsCarryTheLow32BitsOfTheSystemNumber) {
  OpenPort();
  // 0x80000005 is 2147483653, above the signed 32-bit range, so its low 32 bits read as 2147483653
  // - 4294967296 = -2147483643.
  fake.FailNext("EscapeCommFunction", 0x80000005u);
  EComPort e = Raised([&] { port.SetRTS(true); });
  EXPECT_EQ(e.WinCode(), static_cast<int>(0x80000005u));
  EXPECT_EQ(Text(e), "EscapeCommFunction function failed (Error: -2147483643)");

  // A failure that sets no system number gives WinCode -1, as a bare code does.
  fake.FailNext("EscapeCommFunction", 0);  // no number: no suffix
  e = Raised([&] { port.SetRTS(true); });
  EXPECT_EQ(e.WinCode(), -1);
  EXPECT_EQ(Text(e), "EscapeCommFunction function failed");
}

struct Reported {
  TComExceptions kind;
  std::u16string message;
  std::int64_t winError;
  std::u16string winMessage;
};

class HandledPortTest : public PortTest {
 protected:
  // Every report is appended in the order it arrives, after checking that the port itself is the
  // sender.
  HandledPortTest() {
    port.SetOnException([this](cport::fw::TObject* sender, TComExceptions kind,
                               const std::u16string& message,
                               std::int64_t winError,
                               const std::u16string& winMessage) {
      EXPECT_EQ(sender, &port);
      reports.push_back({kind, message, winError, winMessage});
    });
  }
  // Errors of the closing are still handled while `reports` exists.
  ~HandledPortTest() override { port.Close(); }

  std::vector<Reported> reports;
};

TEST_F(HandledPortTest, HandlerGetsTheErrorAndTheOperationGoesOn) {
  // With no device under that name, the open fails and system error 2 is reported.
  fake.SetDeviceExists(u"\\\\.\\COM1", false);
  port.Open();
  ASSERT_GE(reports.size(), 1u);
  const Reported& r = reports[0];
  EXPECT_EQ(r.kind, CE_OpenFailed);
  EXPECT_EQ(r.message, u"Unable to open com port");
  EXPECT_EQ(r.winError, 2);
  // The system text is a 23-character fixed prefix, then CRLF, then the system's own message for
  // the same number.
  EXPECT_EQ(r.winMessage.substr(0, 23), u"System Error.  Code: 2.");
  EXPECT_EQ(r.winMessage.substr(23, 2), u"\r\n");
  EXPECT_EQ(r.winMessage.substr(25), cport::comm::Api().FormatMessageW(2));
  // Open went on: marked open with an invalid handle, each step reporting.
  EXPECT_TRUE(port.Connected());
  // With the handle invalid, each later setup step also fails and is reported, in the order setup,
  // state, timeouts.
  EXPECT_EQ(reports[1].kind, CE_SetupComFailed);
  EXPECT_EQ(reports[2].kind, CE_SetStateFailed);
  EXPECT_EQ(reports[3].kind, CE_TimeoutsFailed);
}

TEST_F(HandledPortTest, PortNotOpenCarriesMinus24AndNoSystemText) {
  std::uint8_t byte = 0;
  port.Write(&byte, 1);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].kind, CEPortNotOpen);
  EXPECT_EQ(reports[0].message, u"Port Not Open");
  EXPECT_EQ(reports[0].winError, -24);
  EXPECT_EQ(reports[0].winMessage, u"");
  // The write is issued anyway and fails on its own.
  EXPECT_EQ(reports[1].kind, CE_WriteFailed);
}

// A transfer the system refuses at once is reported once; when the handler
// lets the call go on, it is over: nothing was moved and nothing is awaited.
TEST_F(HandledPortTest, ATransferRefusedAtOnceIsOverWithNothingMoved) {
  OpenPort();
  fake.FailNext("WriteFile", cport::comm::kErrorGenFailure);
  PAsync async = nullptr;
  AllocAsync(async);
  // The refused write moves 0 bytes, is already complete, and waiting on it returns 0 at once.
  EXPECT_EQ(port.WriteAsync("abcd", 4, async), 0);
  EXPECT_TRUE(port.IsAsyncCompleted(async));
  EXPECT_EQ(port.WaitForAsync(async), 0);
  ReleaseAsync(async);
  fake.FailNext("ReadFile", cport::comm::kErrorGenFailure);
  char byte = 0;
  EXPECT_EQ(port.Read(&byte, 1), 0);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].kind, CE_WriteFailed);
  EXPECT_EQ(reports[1].kind, CE_ReadFailed);
  EXPECT_TRUE(fake.Written().empty());
}

TEST_F(HandledPortTest, RefusedThreadSettingKeepsTheOldValue) {
  OpenPort();
  // Changing the delivery mode while the port is open is refused with no system number, and
  // smThreadSync stays in place.
  port.SetSyncMethod(smNone);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, CE_ConnChangeProp);
  EXPECT_EQ(reports[0].winError, 0);
  EXPECT_EQ(port.SyncMethod(), smThreadSync);
}

TEST_F(PortTest, LinkRegistrationErrors) {
  // PortTest sets no handler, so these errors are thrown, and Raised catches them; a second
  // register, a second unregister and a null link each give code 18.
  TComLink link;
  port.RegisterLink(&link);
  EComPort e = Raised([&] { port.RegisterLink(&link); });
  EXPECT_EQ(e.Code(), 18);
  EXPECT_EQ(Text(e), "Link (un)registration failed");
  port.UnRegisterLink(&link);
  EXPECT_EQ(Raised([&] { port.UnRegisterLink(&link); }).Code(), 18);
  EXPECT_EQ(Raised([&] { port.RegisterLink(nullptr); }).Code(), 18);
}

TEST_F(PortTest, LinkWithRxBufTakesOverTheReceivedData) {
  TComLink link;
  link.SetOnRxBuf(
      [](cport::fw::TObject*, const std::uint8_t*, std::int32_t) {});
  TComLink late;
  port.RegisterLink(&late);
  port.RegisterLink(&link);
  // A registered link with OnRxBuf forces TriggersOnRxChar to false, and asking for true raises
  // code 22.
  EXPECT_FALSE(port.TriggersOnRxChar());
  EComPort e = Raised([&] { port.SetTriggersOnRxChar(true); });
  EXPECT_EQ(e.Code(), 22);

  // Only (un)registration looks at the links' OnRxBuf again.
  port.UnRegisterLink(&link);
  EXPECT_TRUE(port.TriggersOnRxChar());
  // Assigning OnRxBuf to a link that is already registered leaves the flag alone; only
  // unregistering and registering again applies it.
  late.SetOnRxBuf(link.OnRxBuf());
  EXPECT_TRUE(port.TriggersOnRxChar());
  port.UnRegisterLink(&late);
  port.RegisterLink(&late);
  EXPECT_FALSE(port.TriggersOnRxChar());
}

TEST_F(HandledPortTest, TriggersOnRxCharIsStoredAfterTheHandledError) {
  TComLink link;
  link.SetOnRxBuf(
      [](cport::fw::TObject*, const std::uint8_t*, std::int32_t) {});
  port.RegisterLink(&link);
  // The error is handled rather than thrown, so the false is still stored; it shows once
  // unregistering the link lifts the override.
  port.SetTriggersOnRxChar(false);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, CE_HasLink);
  port.UnRegisterLink(&link);
  EXPECT_FALSE(port.TriggersOnRxChar());
}

TEST_F(PortTest, LinksAreToldInRegistrationOrderSkippingUnassigned) {
  TComLink first, silent, last;
  first.SetOnConn([&](cport::fw::TObject*, bool on) {
    log.push_back(on ? "first on" : "first off");
  });
  last.SetOnConn([&](cport::fw::TObject*, bool on) {
    log.push_back(on ? "last on" : "last off");
  });
  port.RegisterLink(&first);
  // `silent` has no OnConn, so it is skipped, while `first` and `last` are told in the order they
  // were registered.
  port.RegisterLink(&silent);
  port.RegisterLink(&last);
  port.Open();
  port.Close();
  EXPECT_THAT(log, ElementsAre("first on", "last on", "first off", "last off"));
}

}  // namespace
}  // namespace cport::testing
