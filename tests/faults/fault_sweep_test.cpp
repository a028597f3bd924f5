// The sweep's own judgement, on a job made to go wrong in each way it
// counts: every kind of bad run is found once, also in a process that
// other runs share.
#include "fault_sweep.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cport/comm/fake/fake_comm.h"

namespace dov::faults {
namespace {

// Each run's bound: a forked run's leak check ends well within it on a
// loaded machine, while the hanging run sleeps far past it.
constexpr std::chrono::seconds kBound(10);

// Where the leaking runs drop their memory.
int* volatile gDropped = nullptr;

void DropMemory() {
  gDropped = new int[16];
  gDropped = nullptr;
}

TRunResult Misbehaving(const TFault& fault) {
  TRunResult result;
  switch (fault.Call) {
    case 0:
      result.CallNames = {"CreateFileW", "CloseHandle", "ReadFile",
                          "SetupComm"};
      break;
    case 1:
      if (fault.Error == EBUSY) result.Wrong.emplace_back("busy as success");
      break;
    case 2:
      std::abort();
    case 3:
      if (fault.Short) ::sleep(3600);
      break;
    case 4:
      if (fault.Error == ENODEV) result.Leaks.emplace_back("an open device");
      if (fault.Error == EIO) DropMemory();
      break;
  }
  return result;
}

// Its failed set-up both leaks memory and leaves the device open.
TRunResult LeavingBoth(const TFault& fault) {
  TRunResult result;
  if (fault.Call == 0) result.CallNames = {"SetupComm"};
  if (fault.Error == EIO) {
    result.Leaks.emplace_back("an open device");
    DropMemory();
  }
  return result;
}

TEST(FaultSweep, CountsEachKindOfBadRun) {
  const TTally tally = Sweep("misbehaving", Misbehaving, AllFaultsFor, kBound);
  EXPECT_EQ(tally.Calls, 4u);
  // The counting run, then 5 errors for the open, 1 for the close, 4 and a
  // short count for the read, 2 for the set-up.
  EXPECT_EQ(tally.Runs, 14u);
  EXPECT_EQ(tally.Crashes, 1u);
  EXPECT_EQ(tally.Hangs, 1u);
  EXPECT_EQ(tally.WrongReports, 1u);
#ifdef __SANITIZE_ADDRESS__
  EXPECT_EQ(tally.Leaks, 2u);
#else
  EXPECT_EQ(tally.Leaks, 1u);
#endif
  EXPECT_EQ(tally.Line(),
            "fault sweep: 4 calls, 14 runs, 1 crashes, 1 hangs, " +
                std::to_string(tally.Leaks) + " leaks, 1 wrong reports");
}

TEST(FaultSweep, CountsARunThatLeavesSeveralThingsBehindOnce) {
  const TTally tally = Sweep("leaving both", LeavingBoth, AllFaultsFor, kBound);
  EXPECT_EQ(tally.Runs, 3u);
  EXPECT_EQ(tally.Leaks, 1u);
}

// A numbered fault is met by the call it changes: a failure by any call, a
// cut by a transfer only. Which call gets a number can move between runs as
// threads interleave, so a cut that lands on another call must not count.
TEST(FaultSweep, ACutIsMetOnlyByATransfer) {
  cport::comm::FakeComm comm;
  comm.ShortenCall(1, 1);
  EXPECT_TRUE(comm.CountCall("tool wait"));
  EXPECT_EQ(comm.FaultedCall(), "");
  comm.FailCall(2, 5);
  EXPECT_FALSE(comm.CountCall("tool start"));
  EXPECT_EQ(comm.FaultedCall(), "tool start");
}

}  // namespace
}  // namespace dov::faults
