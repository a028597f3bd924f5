// The fault sweep: a job runs once to count the calls it makes, then once
// for every fault each of those calls can meet, each run in a process of its
// own with a bound on its time. A run that dies is a crash, one that passes
// its bound a hang, one that leaves memory, handles, threads or an open
// device behind a leak, and one whose outcome does not match what its
// device got a wrong report.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dov::faults {

// The fault of one run: which call (by number, from 1) and what it meets,
// an error or a transfer cut to a byte count.
struct TFault {
  std::size_t Call = 0;  // 0: none (the counting run)
  std::uint32_t Error = 0;
  std::optional<std::uint32_t> Short;

  // "call 12 fails with 5", "call 12 moves 3 bytes", "no fault".
  std::string Describe() const;
};

// What one run found, from inside its process.
struct TRunResult {
  std::vector<std::string> CallNames;  // every numbered call, in order
  std::vector<std::string> Wrong;      // each wrong report, in words
  std::vector<std::string> Leaks;      // what was left behind, in words
  // The call the fault met: calls made from the port's event thread may
  // take other numbers than in the counting run.
  std::string Met;
};

using TJob = std::function<TRunResult(const TFault&)>;

// Where a call stands in the job: its number, and which of the job's calls
// of its name it is (from 1) out of how many.
struct TCallPlace {
  std::size_t N = 0;
  std::size_t Occurrence = 0;
  std::size_t Occurrences = 0;
};

// The faults a call of this name meets at its place.
using TFaultsFor =
    std::function<std::vector<TFault>(std::string_view name, TCallPlace)>;

// Every error the system gives for a call of this name, and a short count
// for transfers. Calls repeated many times (the writes of the image) meet
// all of them the first three times and the last; in between each meets
// one of them, in turn: the same step fails the same way whichever of its
// repetitions it is.
std::vector<TFault> AllFaultsFor(std::string_view name, TCallPlace place);

// For jobs whose runs are costly: one fault of those in turn, for each
// call of a name made at most three times, and for the first three, every
// 50th and the last of a repeated one.
std::vector<TFault> SampledFaultsFor(std::string_view name, TCallPlace place);

struct TTally {
  std::size_t Calls = 0;
  std::size_t Runs = 0;
  std::size_t Crashes = 0;
  std::size_t Hangs = 0;
  std::size_t Leaks = 0;
  std::size_t WrongReports = 0;

  TTally& operator+=(const TTally& other);
  bool Clean() const;
  // "fault sweep: C calls, R runs, 0 crashes, 0 hangs, 0 leaks, 0 wrong
  // reports"
  std::string Line() const;
};

// Sweeps `job`, each run within `bound`; what each bad run found goes to
// the error stream, headed by `name`.
TTally Sweep(const std::string& name, const TJob& job,
             const TFaultsFor& faultsFor = AllFaultsFor,
             std::chrono::seconds bound = std::chrono::seconds(30));

}  // namespace dov::faults
