/*
 * Checks the framework's application object with a headless one that draws nothing. A fixture
 * registers the application, gives it a title and swaps its exception display for a hook that
 * records "caption|message", so each test reads what would have been shown. The tests cover the
 * full stop added to shown messages, the one-application-at-a-time rule, how each kind of
 * exception is shown, and how posted work and work queued from other threads reach the main
 * thread: through ProcessMessages, WaitForWork and Run until Terminate.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cport/fw/exception.h"
#include "cport/fw/headless_application.h"
#include "cport/fw/synchronize.h"
#include "ui_thread.h"

namespace {

using fwtest::Worker;

// Judged by the last character alone. "Port Not Open" gains a '.' because 't' is above it;
// "(Error: 2)" keeps its ')'; and an empty message stays empty.
TEST(ApplicationTest, DisplayTextAppendsAFullStopAfterCharactersAboveIt) {
  const struct {
    std::u16string message, shown;
  } cases[] = {
      {u"", u""},
      {u"Port Not Open", u"Port Not Open."},
      {u"Unable to open com port (Error: 2)",
       u"Unable to open com port (Error: 2)"},
      {u"Done.", u"Done."},
      {u"a-", u"a-"},   // '-' is below '.'
      {u"a/", u"a/."},  // '/' is above '.'
      {u"1", u"1."},
      {u"line\r\n", u"line\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cport::fw::TApplication::DisplayText(c.message), c.shown);
}

// Each test gets a fresh application, made with the fixture and destroyed with it, so the next
// test may make its own.
class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.SetTitle(u"ROZ ERUVORU");
    app.SetShowException(
        [this](const std::u16string& message, const std::u16string& caption) {
          // The caption is the application's title, so every recorded entry begins with "ROZ
          // ERUVORU|".
          shown.push_back(caption + u"|" + message);
        });
  }
  cport::fw::HeadlessApplication app;
  std::vector<std::u16string> shown;
};

TEST_F(HeadlessTest, IsTheProcessApplication) {
  EXPECT_EQ(cport::fw::Application(), &app);
  EXPECT_TRUE(cport::fw::IsMainThread());
}

// A second application is refused while the first lives, which stays the
// application; once the first is gone another may be made.
TEST_F(HeadlessTest, ASecondApplicationIsRefusedWhileTheFirstLives) {
  // The refused constructor throws, so `second` never exists and the failure line is never reached
  // when the rule holds.
  try {
    cport::fw::HeadlessApplication second;
    ADD_FAILURE() << "a second application was made";
  } catch (const cport::fw::Exception& e) {
    EXPECT_EQ(e.Message(),
              u"An application exists already: a program makes one at a time");
  }
  EXPECT_EQ(cport::fw::Application(), &app);
  // The first application still shows exceptions through its own hook after the refused attempt.
  app.HandleException(std::make_exception_ptr(std::runtime_error("first")));
  EXPECT_EQ(shown, std::vector<std::u16string>{u"ROZ ERUVORU|first."});
}

TEST(ApplicationTest, AnotherMayBeMadeOnceTheFirstIsGone) {
  { cport::fw::HeadlessApplication first; }
  cport::fw::HeadlessApplication next;
  EXPECT_EQ(cport::fw::Application(), &next);
}

TEST_F(HeadlessTest, HandleExceptionShowsEveryKindWithTheTitle) {
  // An EThread message ending in ')' is shown unchanged. A standard exception's text gets the full
  // stop. A thrown value that is no exception becomes "Unknown exception.".
  app.HandleException(
      std::make_exception_ptr(cport::fw::EThread(u"Thread Error: x (5)")));
  app.HandleException(std::make_exception_ptr(std::runtime_error("plain")));
  app.HandleException(std::make_exception_ptr(42));
  EXPECT_EQ(shown,
            (std::vector<std::u16string>{u"ROZ ERUVORU|Thread Error: x (5)",
                                         u"ROZ ERUVORU|plain.",
                                         u"ROZ ERUVORU|Unknown exception."}));
}

TEST_F(HeadlessTest, ProcessMessagesRunsPostedAndQueuedWorkWithoutWaiting) {
  std::vector<int> ran;
  // Work posted from inside a running handler is run by the same ProcessMessages call. A handler
  // that throws is shown through the hook, and the work around it still runs.
  app.Post([&] {
    ran.push_back(1);
    app.Post([&] { ran.push_back(2); });  // posted meanwhile: also run
  });
  app.Post([] { throw cport::fw::Exception(u"handler failed"); });
  app.ProcessMessages();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(shown,
            (std::vector<std::u16string>{u"ROZ ERUVORU|handler failed."}));
  app.ProcessMessages();  // nothing pending: returns at once
}

TEST_F(HeadlessTest, WaitForWorkWakesForAQueuedCallAndTimesOutWhenIdle) {
  // With nothing queued the wait runs its 20 ms out and reports false.
  EXPECT_FALSE(app.WaitForWork(20));
  bool ran = false;
  Worker worker([&] { cport::fw::Synchronize([&] { ran = true; }); });
  ASSERT_TRUE(app.WaitForWork(10000));
  app.ProcessMessages();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(worker.Finish());
}

TEST_F(HeadlessTest, RunEndsOnTerminate) {
  int handled = 0;
  // Terminate runs inside a queued call, so Run returns only after both calls from the worker have
  // been handled.
  Worker worker([&] {
    cport::fw::Synchronize([&] { ++handled; });
    cport::fw::Synchronize([&] { app.Terminate(); });
  });
  app.Run();
  EXPECT_TRUE(app.Terminated());
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(worker.Finish());
}

}  // namespace
