// The event thread: its start and stop, the handling of reported events in
// their fixed order, received characters on every road, delivery on the UI
// thread, on the event thread and through the hidden window, handlers that
// close or destroy their own port, and handlers that end another port.
#include <cstring>
#include <memory>
#include <tuple>

#include "cport/fw/headless_application.h"
#include "cport/fw/thread.h"
#include "event_fixture.h"

namespace cport::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST_F(EventTest, ReceivedCharactersReachOnRxCharOnTheUiThread) {
  std::thread::id handledOn;
  port.SetOnRxChar([&](cport::fw::TObject* sender, std::int32_t count) {
    EXPECT_EQ(sender, &port);
    handledOn = std::this_thread::get_id();
    std::u16string text;
    port.ReadStr(text, count);
    Log(std::string(text.begin(), text.end()));
  });
  port.Open();
  EXPECT_EQ(fake.EventMask(), kAllEventBits);

  fake.Receive("BootUp");
  ASSERT_TRUE(PumpUntil([&] { return LogSize() == 1; }));
  EXPECT_THAT(Logged(), ElementsAre("BootUp"));
  EXPECT_EQ(handledOn, std::this_thread::get_id());

  // The thread re-arms its wait only once the delivery has run.
  fake.Receive("@");
  ASSERT_TRUE(PumpUntil([&] { return LogSize() == 2; }));
  EXPECT_EQ(Logged()[1], "@");

  // Close stops the thread; its exit steps clear the mask and both queues.
  ASSERT_TRUE(PumpUntil([&] { return fake.WaitPending(); }));
  fake.ClearCalls();
  port.Close();
  EXPECT_THAT(
      fake.CallNames({"PurgeComm", "SetCommMask", "CloseHandle"}),
      ElementsAre("PurgeComm", "SetCommMask", "PurgeComm", "CloseHandle"));
  EXPECT_THAT(fake.Calls("SetCommMask")[0].args, ElementsAre(0u));
  EXPECT_THAT(fake.Calls("PurgeComm")[1].args, ElementsAre(0x000Cu));
}

TEST_F(EventTest, OneReportIsHandledInTheFixedOrder) {
  LogAllEvents();
  port.Open();
  ClearLog();
  // One report with every event; the device state is read at handling.
  fake.RaiseEvents(kAllEventBits);
  ASSERT_TRUE(WaitUntil(CallQueued));
  SetDeviceState();
  ASSERT_TRUE(PumpUntil([&] { return LogSize() >= 10; }));
  PumpFor(20ms);  // a second report (the bytes' own) finds the queue empty
  EXPECT_THAT(Logged(), ElementsAreArray(kAllEventsLogged));
}

TEST_F(EventTest, AnEmptyQueueGivesNoReceivedCharacterNotification) {
  TComLink link;
  link.SetOnRx([&](cport::fw::TObject*, bool on) {
    Log("link rx " + std::to_string(on));
  });
  port.RegisterLink(&link);
  LogAllEvents();
  port.Open();
  ClearLog();
  fake.RaiseEvents(cport::comm::kEvRxChar | cport::comm::kEvRing);
  ASSERT_TRUE(PumpUntil([&] { return LogSize() >= 1; }));
  EXPECT_THAT(Logged(), ElementsAre("ring"));
  port.UnRegisterLink(&link);
}

TEST_F(EventTest, BytesLeftQueuedAreCountedAgainAtTheNextReport) {
  std::vector<std::int32_t> counts;
  port.SetOnRxChar([&](cport::fw::TObject*, std::int32_t count) {
    counts.push_back(count);  // reads nothing
  });
  port.Open();
  fake.Receive("ab");
  ASSERT_TRUE(PumpUntil([&] { return counts.size() == 1; }));
  fake.Receive("cde");
  ASSERT_TRUE(PumpUntil([&] { return counts.size() == 2; }));
  EXPECT_THAT(counts, ElementsAre(2, 5));
}

TEST_F(EventTest, WithoutEventsNoThreadRunsAndTheMaskIsNeverSet) {
  port.SetEvents({});
  port.SetSyncMethod(smWindowSync);
  LogAllEvents();
  port.Open();
  ClearLog();
  fake.Receive("ab");
  fake.RaiseEvents(kAllEventBits);
  PumpFor(50ms);
  EXPECT_TRUE(Logged().empty());
  port.Close();
  EXPECT_TRUE(fake.Calls("SetCommMask").empty());
  EXPECT_TRUE(fake.Calls("WaitCommEvent").empty());
}

TEST_F(EventTest, CloseRunsADeliveryAlreadyQueuedWhileStillConnected) {
  bool connectedInHandler = false;
  port.SetOnRxChar([&](cport::fw::TObject*, std::int32_t) {
    connectedInHandler = port.Connected();
    Log("rxchar");
  });
  port.SetOnBeforeClose([&](cport::fw::TObject*) { Log("before close"); });
  port.SetOnAfterClose([&](cport::fw::TObject*) { Log("after close"); });
  port.Open();
  fake.Receive("xyz");
  ASSERT_TRUE(WaitUntil(CallQueued));
  port.Close();
  EXPECT_THAT(Logged(), ElementsAre("before close", "rxchar", "after close"));
  EXPECT_TRUE(connectedInHandler);
  // The thread's exit purge discarded the bytes nobody read.
  EXPECT_EQ(fake.InputQueued(), 0u);
}

// The delivery that Close's wait for the event thread runs may destroy the
// port: Close then returns without touching it, the device is closed all
// the same, and the rest of the report goes to nobody.
TEST_F(EventTest, ADeliveryThatCloseRunsMayDestroyThePort) {
  auto owned = std::make_unique<TComPort>(nullptr);
  owned->SetOnRxChar([&](cport::fw::TObject*, std::int32_t) {
    Log("rxchar");
    owned.reset();
  });
  owned->SetOnRing([&](cport::fw::TObject*) { Log("ring"); });
  owned->Open();
  const cport::comm::Handle device = owned->Handle();
  fake.RaiseEvents(cport::comm::kEvRxChar | cport::comm::kEvRing);
  ASSERT_TRUE(WaitUntil(CallQueued));
  fake.Receive("xyz");
  TComPort& victim = *owned;
  victim.Close();
  EXPECT_EQ(owned, nullptr);
  EXPECT_THAT(Logged(), ElementsAre("rxchar"));
  EXPECT_FALSE(fake.IsOpen(device));
  EXPECT_TRUE(cport::fw::WaitForFreedThreads(10000));
}

// A notification handler that ends its own port: by Close, by writing
// Connected false, by moving the port to another device name, or by
// destroying it, from the port's own OnRxChar or from a link's OnRx.
enum class EndAction {
  kClose,
  kDisconnect,
  kPortChange,
  kDestroy,
  kDestroyFromLink
};

class SelfEndTest
    : public EventTest,
      public ::testing::WithParamInterface<std::tuple<TSyncMethod, EndAction>> {
 protected:
  void Act(EndAction action) {
    switch (action) {
      case EndAction::kClose:
        return own->Close();
      case EndAction::kDisconnect:
        return own->SetConnected(false);
      case EndAction::kPortChange:
        return own->SetPort(u"COM4");
      case EndAction::kDestroy:
      case EndAction::kDestroyFromLink:
        return own.reset();
    }
  }

  // Declared before the port, which tells it of its close as it goes.
  TComLink link;
  std::unique_ptr<TComPort> own = std::make_unique<TComPort>(nullptr);
};

// The handler returns; the port is closed with its whole close sequence, the
// event thread's exit steps reach the device before it is closed, and
// nothing uses it afterwards. A port that is still there opens and delivers
// again; a destroyed one hands nothing more to its handlers, and its event
// thread ends by itself.
TEST_P(SelfEndTest, AHandlerThatEndsItsPortReturnsWithThePortClosed) {
  const auto [mode, action] = GetParam();
  const bool destroy =
      action == EndAction::kDestroy || action == EndAction::kDestroyFromLink;
  const bool fromLink = action == EndAction::kDestroyFromLink;
  own->SetEvents(kAllComEvents);
  own->SetSyncMethod(mode);
  std::atomic<bool> acted{false};
  auto act = [&, action = action] {
    if (acted) return;
    Act(action);
    Log("returned");
    acted = true;
  };
  link.SetOnConn([&](cport::fw::TObject*, bool on) {
    Log("link conn " + std::to_string(on));
  });
  link.SetOnRx([&, fromLink = fromLink](cport::fw::TObject*, bool on) {
    if (on && fromLink) act();
  });
  own->RegisterLink(&link);
  own->SetOnAfterClose([&](cport::fw::TObject*) { Log("after close"); });
  own->SetOnRxChar(
      [&, fromLink = fromLink](cport::fw::TObject*, std::int32_t count) {
        std::u16string text;
        own->ReadStr(text, count);
        Log(std::string(text.begin(), text.end()));
        if (!fromLink) act();
      });
  own->Open();
  const cport::comm::Handle first = own->Handle();
  ClearLog();

  fake.Receive("bye");
  ASSERT_TRUE(PumpUntil([&] { return acted.load(); }));
  std::vector<std::string> expected = {"bye", "link conn 0", "after close"};
  if (fromLink) expected.erase(expected.begin());
  if (action == EndAction::kPortChange) expected.push_back("link conn 1");
  expected.push_back("returned");
  PumpFor(20ms);
  EXPECT_THAT(Logged(), ElementsAreArray(expected));
  if (destroy) {
    EXPECT_TRUE(cport::fw::WaitForFreedThreads(10000));
    EXPECT_THAT(CallsFromClose(first), ElementsAreArray(kCloseCalls));
    return;
  }
  if (action == EndAction::kPortChange) {
    EXPECT_TRUE(own->Connected());
    EXPECT_NE(own->Handle(), first);
  } else {
    EXPECT_FALSE(own->Connected());
    EXPECT_EQ(own->Handle(), cport::comm::kInvalidHandle);
    own->Open();
  }

  ClearLog();
  fake.Receive("again");
  ASSERT_TRUE(PumpUntil([&] { return LogSize() == 1; }));
  EXPECT_EQ(Logged()[0], "again");
  own->Close();
  EXPECT_THAT(CallsFromClose(first), ElementsAreArray(kCloseCalls));
  own->UnRegisterLink(&link);
}

std::string SelfEndName(
    const ::testing::TestParamInfo<SelfEndTest::ParamType>& info) {
  static const char* const modes[] = {"ThreadSync", "WindowSync", "None"};
  static const char* const actions[] = {"Close", "Disconnect", "PortChange",
                                        "Destroy", "DestroyFromLink"};
  return std::string(modes[std::get<0>(info.param)]) + "_" +
         actions[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    EveryRoad, SelfEndTest,
    ::testing::Combine(::testing::Values(smThreadSync, smNone, smWindowSync),
                       ::testing::Values(EndAction::kClose,
                                         EndAction::kDisconnect,
                                         EndAction::kPortChange,
                                         EndAction::kDestroy,
                                         EndAction::kDestroyFromLink)),
    SelfEndName);

// Once a handler has closed the port, the rest of the report is not
// handled: its notifications would come from a closed port.
TEST_F(EventTest, ClosingFromAHandlerDropsTheRestOfTheReport) {
  for (TSyncMethod mode : {smThreadSync, smNone}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ClearLog();
    port.SetSyncMethod(mode);
    std::atomic<bool> closed{false};
    port.SetOnError([&](cport::fw::TObject*, TComErrors) {
      port.Close();
      closed = true;
    });
    port.SetOnRing([&](cport::fw::TObject*) { Log("ring"); });
    port.SetOnRx80Full([&](cport::fw::TObject*) { Log("rx80full"); });
    port.Open();
    ClearLog();
    ASSERT_TRUE(WaitUntil([&] { return fake.WaitPending(); }));
    fake.SetLineErrors(cport::comm::kCeFrame);
    fake.RaiseEvents(cport::comm::kEvErr | cport::comm::kEvRing |
                     cport::comm::kEvRx80Full);
    ASSERT_TRUE(PumpUntil([&] { return closed.load(); }));
    PumpFor(20ms);
    EXPECT_TRUE(Logged().empty());
    port.Open();  // joins the stopped thread
    port.Close();
  }
}

// A handler that runs while Close waits for the event thread, and closes the
// port again, leaves the work to the Close under way: one close sequence,
// and the device is closed only after the thread's exit steps. The Close
// under way is the program's own (a marshalled delivery is queued), or in
// window mode a handler's: the thread, released as that handling starts,
// sends the report's next event while Close waits.
TEST_F(EventTest, CloseFromAHandlerThatRunsInsideCloseLeavesItToThatClose) {
  for (TSyncMethod mode : {smThreadSync, smWindowSync}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const bool byHandler = mode == smWindowSync;
    port.SetSyncMethod(mode);
    port.SetOnBreak([&](cport::fw::TObject*) { port.Close(); });
    port.SetOnRing([&](cport::fw::TObject*) {
      Log("ring");
      port.Close();
    });
    port.SetOnBeforeClose([&](cport::fw::TObject*) { Log("before close"); });
    port.SetOnAfterClose([&](cport::fw::TObject*) { Log("after close"); });
    port.Open();
    const cport::comm::Handle first = port.Handle();
    ClearLog();
    if (byHandler) {
      fake.RaiseEvents(cport::comm::kEvBreak | cport::comm::kEvRing);
      ASSERT_TRUE(PumpUntil([&] { return LogSize() == 3; }));
    } else {
      PumpFor(5ms);  // clears a signal left from earlier
      fake.RaiseEvents(cport::comm::kEvRing);
      ASSERT_TRUE(WaitUntil(CallQueued));
      port.Close();
    }
    EXPECT_THAT(Logged(), ElementsAre("before close", "ring", "after close"));
    EXPECT_FALSE(port.Connected());
    EXPECT_THAT(CallsFromClose(first), ElementsAreArray(kCloseCalls));
  }
}

// Received characters that the port reads itself: with TriggersOnRxChar
// off, or for a link that takes whole buffers.
TEST_F(EventTest, ThePortReadsTheBufferForOnRxBufReaders) {
  struct Case {
    const char* name;
    bool triggers;
    bool linkReadsBuffers;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"flag off", false, false, {"link rx 1", "link rx 0", "port abc"}},
      {"link",
       true,
       true,
       {"link rx 1", "link rx 0", "port abc", "link abc same"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint8_t* portBuffer = nullptr;
    port.SetOnRxBuf([&](cport::fw::TObject*, const std::uint8_t* buffer,
                        std::int32_t count) {
      portBuffer = buffer;
      Log("port " + std::string(buffer, buffer + count));
    });
    port.SetOnRxChar([&](cport::fw::TObject*, std::int32_t) { Log("rxchar"); });
    // The port's own read tells the links the queue is empty (OnRx false).
    TComLink link;
    link.SetOnRx([&](cport::fw::TObject*, bool on) {
      Log("link rx " + std::to_string(on));
    });
    if (c.linkReadsBuffers)
      link.SetOnRxBuf([&](cport::fw::TObject*, const std::uint8_t* buffer,
                          std::int32_t count) {
        Log("link " + std::string(buffer, buffer + count) +
            (buffer == portBuffer ? " same" : " other"));
      });
    port.SetTriggersOnRxChar(c.triggers);
    port.RegisterLink(&link);
    EXPECT_FALSE(port.TriggersOnRxChar());
    port.Open();
    ClearLog();
    fake.Receive("abc");
    ASSERT_TRUE(PumpUntil([&] { return LogSize() >= c.expected.size(); }));
    PumpFor(20ms);
    EXPECT_THAT(Logged(), ElementsAreArray(c.expected));
    EXPECT_EQ(fake.InputQueued(), 0u);
    port.Close();
    port.UnRegisterLink(&link);
    port.SetTriggersOnRxChar(true);
    port.SetOnRxBuf(nullptr);
  }
}

TEST_F(EventTest, ALinkWithOnRxBufLocksTriggersOnRxChar) {
  TComLink link;
  link.SetOnRxBuf(
      [](cport::fw::TObject*, const std::uint8_t*, std::int32_t) {});
  port.RegisterLink(&link);
  EXPECT_FALSE(port.TriggersOnRxChar());
  EComPort e = Raised([&] { port.SetTriggersOnRxChar(true); });
  EXPECT_EQ(e.Code(), 22);
  EXPECT_EQ(Text(e), "A component is linked to OnRxBuf event");
  port.UnRegisterLink(&link);
}

// OnRxBuf sees only the bytes the read returned, never the stale rest of a
// buffer sized by the earlier count; a read that returns none calls nothing.
TEST_F(EventTest, OnRxBufGetsOnlyTheBytesActuallyRead) {
  struct Case {
    std::int32_t takenFirst;  // by a link's OnRx, before the port reads
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {2, {"port cde"}},
      {5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.takenFirst);
    TComLink link;
    link.SetOnRx([&](cport::fw::TObject*, bool on) {
      std::uint8_t taken[8];
      if (on) port.Read(taken, c.takenFirst);
    });
    port.RegisterLink(&link);
    port.SetTriggersOnRxChar(false);
    port.SetOnRxBuf([&](cport::fw::TObject*, const std::uint8_t* buffer,
                        std::int32_t count) {
      Log("port " + std::string(buffer, buffer + count));
    });
    port.SetOnRxChar([&](cport::fw::TObject*, std::int32_t) { Log("rxchar"); });
    port.SetOnRing([&](cport::fw::TObject*) { Log("ring"); });
    port.Open();
    ClearLog();
    fake.Receive("abcde");
    fake.RaiseEvents(cport::comm::kEvRing);  // marks the end of the handling
    ASSERT_TRUE(PumpUntil([&] {
      const auto logged = Logged();
      return !logged.empty() && logged.back() == "ring";
    }));
    std::vector<std::string> logged = Logged();
    logged.pop_back();
    EXPECT_THAT(logged, ElementsAreArray(c.expected));
    port.Close();
    port.UnRegisterLink(&link);
  }
}

// With the thread-synchronised delivery and with none, an exception that
// escapes a handler ends the notifications until the port is opened again:
// the application's display shows it once, the port stays open, and Close
// raises nothing.
TEST_F(EventTest, AnExceptionFromOnRxCharEndsNotificationsUntilReopened) {
  cport::fw::HeadlessApplication app;
  std::vector<std::u16string> shown;
  app.SetShowException(
      [&](const std::u16string& message, const std::u16string&) {
        shown.push_back(message);
      });
  for (TSyncMethod mode : {smThreadSync, smNone}) {
    SCOPED_TRACE(mode);
    ClearLog();
    shown.clear();
    port.SetSyncMethod(mode);
    port.SetOnRxChar([&](cport::fw::TObject*, std::int32_t count) {
      Log("rxchar " + std::to_string(count));
      throw std::runtime_error("handler failed");
    });
    port.Open();
    fake.Receive("a");
    ASSERT_TRUE(PumpUntil([&] { return !shown.empty(); }));
    EXPECT_THAT(shown, ElementsAre(u"handler failed."));
    // The thread has ended without arming another wait: later bytes are
    // never reported.
    fake.Receive("b");
    PumpFor(50ms);
    EXPECT_EQ(LogSize(), 1u);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_FALSE(fake.WaitPending());
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(port.InputCount(), 2);
    EXPECT_NO_THROW(port.Close());
    EXPECT_FALSE(port.Connected());

    port.SetOnRxChar([&](cport::fw::TObject*, std::int32_t count) {
      Log("rxchar " + std::to_string(count));
      std::uint8_t drop[8];
      port.Read(drop, count);
    });
    port.Open();
    fake.Receive("cd");
    ASSERT_TRUE(PumpUntil([&] { return LogSize() == 2; }));
    EXPECT_EQ(Logged()[1], "rxchar 2");
    port.Close();
  }
}

// A wait the driver refuses at once leaves the thread blocked, not spinning
// on its wait event, and Close still ends it.
TEST_F(EventTest, ARefusedWaitNeitherSpinsNorBlocksClose) {
  fake.FailAlways("WaitCommEvent", cport::comm::kErrorGenFailure);
  port.Open();
  ASSERT_TRUE(WaitUntil([&] { return !fake.Calls("WaitCommEvent").empty(); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(fake.Calls("WaitCommEvent").size(), 1u);
  EXPECT_TRUE(fake.Calls("GetOverlappedResult").empty());
  port.Close();
  EXPECT_FALSE(port.Connected());
}

// smNone runs the handling on the event thread itself.
TEST_F(EventTest, WithoutSynchronisationTheEventThreadHandlesTheReport) {
  port.SetSyncMethod(smNone);
  std::atomic<int> onUiThread{0};
  auto handler = [&](const char* name) {
    return [&, name](cport::fw::TObject*) {
      onUiThread += cport::fw::IsMainThread() ? 1 : 0;
      Log(name);
    };
  };
  port.SetOnRing(handler("ring"));
  port.SetOnRx80Full(handler("rx80full"));
  port.Open();
  fake.RaiseEvents(cport::comm::kEvRx80Full | cport::comm::kEvRing);
  ASSERT_TRUE(WaitUntil([&] { return LogSize() == 2; }));
  EXPECT_THAT(Logged(), ElementsAre("ring", "rx80full"));
  EXPECT_EQ(onUiThread, 0);
  port.Close();
}

// smWindowSync: one message per reported event, in the fixed order, each
// handled once on the UI thread; the sender is released as each handling
// starts.
TEST_F(EventTest, WindowModeHandlesOneMessagePerEventInOrder) {
  port.SetSyncMethod(smWindowSync);
  LogAllEvents();
  std::atomic<bool> onUiThread{false};
  port.SetOnRx80Full([&](cport::fw::TObject*) {
    onUiThread = cport::fw::IsMainThread();
    Log("rx80full");
  });
  port.Open();
  // The running thread keeps its delivery mode: changing it is refused.
  EComPort e = Raised([&] { port.SetSyncMethod(smThreadSync); });
  EXPECT_EQ(e.Code(), 14);
  EXPECT_EQ(port.SyncMethod(), smWindowSync);

  ClearLog();
  fake.RaiseEvents(kAllEventBits);
  SetDeviceState();
  ASSERT_TRUE(PumpUntil([&] { return LogSize() >= 10; }));
  PumpFor(20ms);
  EXPECT_THAT(Logged(), ElementsAreArray(kAllEventsLogged));
  EXPECT_TRUE(onUiThread);
  port.Close();
}

// smWindowSync: an exception from a handler goes to the application's
// display and the thread carries on.
TEST_F(EventTest, WindowModeShowsHandlerErrorsAndCarriesOn) {
  cport::fw::HeadlessApplication app;
  app.SetTitle(u"Test");
  std::vector<std::u16string> shown;
  app.SetShowException(
      [&](const std::u16string& message, const std::u16string&) {
        shown.push_back(message);
      });
  port.SetSyncMethod(smWindowSync);
  port.SetOnRing([&](cport::fw::TObject*) { throw EComPort(11); });
  port.SetOnRxChar([&](cport::fw::TObject*, std::int32_t count) {
    Log("rxchar " + std::to_string(count));
    std::u16string drop;
    port.ReadStr(drop, count);
  });
  port.Open();
  fake.RaiseEvents(cport::comm::kEvRing);
  ASSERT_TRUE(PumpUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown[0], u"GetCommModemStatus function failed.");
  fake.Receive("abc");
  ASSERT_TRUE(PumpUntil([&] { return LogSize() == 1; }));
  EXPECT_EQ(Logged()[0], "rxchar 3");
  port.Close();
}

// Telling the links follows the registration as it changes: a link that an
// earlier link's handler unregisters and frees is not told, and one that it
// registers is not told of the occasion under way.
TEST_F(EventTest, LinksAreToldByTheRegistrationAsItChanges) {
  using Handler = std::function<void()>;
  struct Occasion {
    const char* name;
    std::function<void(TComLink&, Handler)> assign;
    std::function<void()> bring;  // on the open port; empty: Open itself
  };
  auto signal = [](void (TComLink::*set)(TComSignalEvent)) {
    return [set](TComLink& link, Handler h) {
      (link.*set)([h](cport::fw::TObject*, bool) { h(); });
    };
  };
  const std::vector<Occasion> occasions = {
      {"OnConnAtOpen", signal(&TComLink::SetOnConn), {}},
      {"OnTxAtAWrite", signal(&TComLink::SetOnTx),
       [this] { port.WriteStr(u"x"); }},
      {"OnRingAtARing",
       [](TComLink& link, Handler h) {
         link.SetOnRing([h](cport::fw::TObject*) { h(); });
       },
       [this] { fake.RaiseEvents(cport::comm::kEvRing); }},
      {"OnRxBufAtReceivedData",
       [](TComLink& link, Handler h) {
         link.SetOnRxBuf([h](cport::fw::TObject*, const std::uint8_t*,
                             std::int32_t) { h(); });
       },
       [this] { fake.Receive("data"); }},
  };
  for (const Occasion& o : occasions) {
    SCOPED_TRACE(o.name);
    ClearLog();
    TComLink first, late;
    auto second = std::make_unique<TComLink>();
    o.assign(first, [&] {
      Log("first");
      if (!second) return;
      port.UnRegisterLink(second.get());
      second.reset();
      port.RegisterLink(&late);
    });
    o.assign(*second, [&] { Log("second"); });
    o.assign(late, [&] { Log("late"); });
    port.RegisterLink(&first);
    port.RegisterLink(second.get());
    port.Open();
    if (o.bring) o.bring();
    ASSERT_TRUE(PumpUntil([&] { return LogSize() >= 1; }));
    PumpFor(20ms);
    EXPECT_THAT(Logged(), ElementsAre("first"));
    port.Close();
    port.UnRegisterLink(&first);
    port.UnRegisterLink(&late);
  }
}

// A handler of one port (A) that closes or destroys another (B) whose report
// is already waiting for the UI thread: taken in the same batch of
// marshalled calls, or sent as a window message. The wait for B's thread
// runs B's delivery, with B still connected, and A's handler returns.
struct OtherPortCase {
  const char* name;
  TSyncMethod modeA;
  TSyncMethod modeB;
  bool destroy;
};

class OtherPortTest : public EventTest,
                      public ::testing::WithParamInterface<OtherPortCase> {
 protected:
  OtherPortTest() {
    cport::fw::SetWakeMainThread([this] { ++wakes; });
  }
  ~OtherPortTest() override { cport::fw::SetWakeMainThread(nullptr); }

  // Makes port `name` on COMn that logs its rings.
  std::unique_ptr<TComPort> MakePort(const std::string& name, const char* com,
                                     TSyncMethod mode) {
    auto made = std::make_unique<TComPort>(nullptr);
    made->SetPort(std::u16string(com, com + std::strlen(com)));
    made->SetEvents(kAllComEvents);
    made->SetSyncMethod(mode);
    made->SetOnRing([this, name](cport::fw::TObject*) { Log(name + " ring"); });
    made->SetOnAfterClose(
        [this, name](cport::fw::TObject*) { Log(name + " closed"); });
    return made;
  }

  std::atomic<int> wakes{0};
};

TEST_P(OtherPortTest, AHandlerEndsAnotherPortWhoseReportIsWaiting) {
  const OtherPortCase& c = GetParam();
#ifdef _WIN32
  if (c.modeB == smWindowSync) {
    GTEST_SKIP() << "B's report in window mode is a message sent to its "
                    "hidden window here, which does not wake the main thread "
                    "through the marshalling hook this test watches to know "
                    "that the report waits; the case runs in the POSIX build";
  }
#endif
  std::unique_ptr<TComPort> a = MakePort("A", "COM1", c.modeA);
  std::unique_ptr<TComPort> b = MakePort("B", "COM2", c.modeB);
  std::atomic<bool> returned{false};
  a->SetOnRing([&](cport::fw::TObject*) {
    Log("A ring");
    if (c.destroy) {
      b.reset();
    } else {
      b->Close();
    }
    returned = true;
  });
  a->Open();
  b->Open();
  // A's report first, then B's: both wait for the UI thread at once.
  fake.RaiseEvents(cport::comm::kEvRing, a->Handle());
  ASSERT_TRUE(WaitUntil([&] { return wakes >= 1; }));
  fake.RaiseEvents(cport::comm::kEvRing, b->Handle());
  ASSERT_TRUE(WaitUntil([&] { return wakes >= 2; }));
  ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
  EXPECT_THAT(Logged(), ElementsAre("A ring", "B ring", "B closed"));
  EXPECT_TRUE(cport::fw::WaitForFreedThreads(10000));
  a->Close();
}

INSTANTIATE_TEST_SUITE_P(
    TwoPorts, OtherPortTest,
    ::testing::Values(
        OtherPortCase{"CloseSyncFromSync", smThreadSync, smThreadSync, false},
        OtherPortCase{"DestroySyncFromSync", smThreadSync, smThreadSync, true},
        OtherPortCase{"CloseWindowFromSync", smThreadSync, smWindowSync, false},
        OtherPortCase{"DestroyWindowFromSync", smThreadSync, smWindowSync,
                      true},
        OtherPortCase{"CloseWindowFromWindow", smWindowSync, smWindowSync,
                      false},
        OtherPortCase{"DestroyWindowFromWindow", smWindowSync, smWindowSync,
                      true}),
    [](const ::testing::TestParamInfo<OtherPortCase>& param) {
      return std::string(param.param.name);
    });

// The thread's priority comes from EventThreadPriority; a refusal leaves
// Open with the port connected and without a thread, and Close still works.
class PriorityFake : public cport::comm::FakeComm {
 public:
  bool SetThreadPriority(cport::comm::Handle thread, int priority) override {
    priorities.push_back(priority);
    (void)thread;  // the real priority needs rights the test may lack
    if (!refuse) return true;
    SetLastError(cport::comm::kErrorAccessDenied);
    return false;
  }
  std::vector<int> priorities;
  bool refuse = false;
};

TEST(EventThreadPriority, IsSetFromThePropertyAndARefusalIsReported) {
  cport::fw::InitMainThread();
  PriorityFake fake;
  cport::comm::ScopedApi scope(fake);
  TComPort port(nullptr);
  port.SetEventThreadPriority(tpHighest);
  port.Open();
  port.Close();
  port.SetEventThreadPriority(tpIdle);
  fake.refuse = true;
  fake.ClearCalls();
  try {
    port.Open();
    ADD_FAILURE() << "no error";
  } catch (const cport::fw::EThread& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Thread Error: ", 0), 0u) << text;
    EXPECT_NE(
        text.find(" (" + std::to_string(cport::comm::kErrorAccessDenied) + ")"),
        std::string::npos)
        << text;
  }
  EXPECT_THAT(fake.priorities, ElementsAre(2, -15));
  EXPECT_TRUE(port.Connected());
  EXPECT_TRUE(fake.Calls("SetCommMask").empty());
  port.Close();
  EXPECT_FALSE(port.Connected());
}

}  // namespace
}  // namespace cport::testing
