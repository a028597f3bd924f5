// The locks between updates: the streaming lock that keeps a reset away
// from a stream, the port's lock, and an update that meets them taken.
#include "updater/update_locks.h"

#include <memory>
#include <string>

#include "cport/comm/comm_api.h"
#include "updater_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "support/temp_dir.h"
#endif

namespace dov::testing {
namespace {

// Locks of a test's own, apart from the machine's and other tests'.
class LockScope {
 public:
#ifdef _WIN32
  std::string Name() const {
    return "Local\\dov-test-" + std::to_string(GetCurrentProcessId()) + ".";
  }
#else
  std::string Name() const { return dir_.Path().string(); }

 private:
  dov::test::TempDir dir_{"dov-locks"};
#endif
};

TEST(UpdateLocks, StreamsShareTheLockAndAResetNeedsItAlone) {
  LockScope scope;
  TUpdateLocks a(scope.Name());
  TUpdateLocks b(scope.Name());

  EXPECT_TRUE(a.ClaimStream());
  EXPECT_TRUE(b.ClaimStream());
  EXPECT_FALSE(b.ClaimReset()) << "a streams";
  b.EndStream();
  EXPECT_FALSE(b.ClaimReset()) << "a still streams";
  a.EndStream();

  EXPECT_TRUE(b.ClaimReset());
  EXPECT_FALSE(a.ClaimStream()) << "b resets";
  EXPECT_FALSE(a.ClaimReset()) << "b resets";
  // The reset's claim becomes a stream's without a moment in which another
  // reset could slip in.
  EXPECT_TRUE(b.ClaimStream());
  EXPECT_FALSE(a.ClaimReset()) << "b streams";
  EXPECT_TRUE(a.ClaimStream());
  a.EndStream();
  {
    // The lock goes with its holder, however it ends.
    TUpdateLocks gone(scope.Name());
    b.EndStream();
    EXPECT_TRUE(gone.ClaimReset());
    EXPECT_FALSE(a.ClaimStream());
  }
  EXPECT_TRUE(a.ClaimReset());
}

#ifdef _WIN32
// Wine lets a second program open a COM port that one has open; the port's
// lock refuses it, by name in any case, and leaves other ports alone.
TEST(UpdateLocks, APortIsHeldByOneProgramAtATime) {
  LockScope scope;
  TUpdateLocks a(scope.Name());
  TUpdateLocks b(scope.Name());
  EXPECT_TRUE(a.ClaimPort(u"COM3"));
  EXPECT_FALSE(b.ClaimPort(u"com3"));
  EXPECT_TRUE(b.ClaimPort(u"COM4"));
  a.ReleasePort();
  EXPECT_TRUE(b.ClaimPort(u"COM3"));
  EXPECT_FALSE(a.ClaimPort(u"COM3"));
}
#endif

// The dialog with the locks: another program's update is `other`.
class LockedUpdaterTest : public UpdaterTest {
 protected:
  LockedUpdaterTest() {
    form4 = std::make_unique<TForm4>(
        TForm4::TControls{bar, label, updown, form},
        TForm4::TPlatform{ticks, idle, tool, nullptr, &locks});
    timeline.Clear();
  }
  std::u16string BusyBox() const {
    return u"Unable to open com port (Error: " +
           cport::fw::IntToStr(
               static_cast<int>(cport::comm::kErrorAccessDenied)) +
           u")";
  }

  LockScope scope;
  TUpdateLocks locks{scope.Name()};
  TUpdateLocks other{scope.Name()};
};

TEST_F(LockedUpdaterTest, WhileAnotherUpdateStreamsTheResetIsRefusedFirst) {
  ASSERT_TRUE(other.ClaimStream());
  Press();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, BusyBox());
  EXPECT_TRUE(timeline.Events().empty()) << "no tool, no open, no write";
  EXPECT_FALSE(form4->Update().Running());

  // Once the other stream is over, the next press runs the whole update.
  other.EndStream();
  shown.clear();
  Press();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(Writes().size(), 641u);
}

TEST_F(LockedUpdaterTest, HoldsTheLockAloneForTheResetAndSharedForTheStream) {
  // What another program could claim at three moments: during the reset,
  // during the stream, and after the update.
  std::vector<std::string> seen;
  idle.at = [&](std::uint32_t now) {
    if (now == 600 || now == 6000) {
      const bool stream = other.ClaimStream();
      other.EndStream();
      const bool reset = other.ClaimReset();
      other.EndStream();
      seen.push_back(std::string(stream ? "stream" : "-") + "/" +
                     (reset ? "reset" : "-"));
    }
  };
  Press();
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(other.ClaimReset());
  EXPECT_EQ(seen, (std::vector<std::string>{"-/-", "stream/-"}));
}

TEST_F(LockedUpdaterTest, AFailedWriteLetsGoOfTheStreamingLock) {
  comm.FailWrite(100, 5);
  Press();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(form4->ComPort1->Connected());
  EXPECT_TRUE(other.ClaimReset());
}

}  // namespace
}  // namespace dov::testing
