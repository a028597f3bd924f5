#include "fault_sweep.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <sstream>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace dov::faults {
namespace {

// The system's numbers for what a serial call meets.
constexpr std::uint32_t kNotFound = ENOENT;
constexpr std::uint32_t kAccessDenied = EACCES;
constexpr std::uint32_t kBusy = EBUSY;
constexpr std::uint32_t kIoError = EIO;
constexpr std::uint32_t kDeviceGone = ENODEV;
constexpr std::uint32_t kAborted = ECANCELED;
constexpr std::uint32_t kTimedOut = ETIMEDOUT;
// A transfer cut short moves one byte.
constexpr std::uint32_t kShortCount = 1;

// The run's process ends with this code when memory leaked.
constexpr int kLeakedExit = 4;

std::vector<TFault> Errors(std::size_t n,
                           std::initializer_list<std::uint32_t> errors) {
  std::vector<TFault> faults;
  for (const std::uint32_t error : errors) faults.push_back({n, error, {}});
  return faults;
}

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', '|');
  return text;
}

void WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The runs inside one process of their own: their findings, one per line,
// on `fd`, each headed by the run's index.
[[noreturn]] void RunChild(const TJob& job, const std::vector<TFault>& faults,
                           int fd) {
  for (std::size_t i = 0; i < faults.size(); ++i) {
    TRunResult result;
    try {
      result = job(faults[i]);
    } catch (const std::exception& error) {
      result.Wrong.push_back(std::string("the job let an error escape: ") +
                             error.what());
    } catch (...) {
      result.Wrong.emplace_back("the job let an error escape");
    }
    const std::string index = std::to_string(i) + " ";
    std::string text;
    for (const std::string& name : result.CallNames)
      text += "call " + name + "\n";
    for (const std::string& wrong : result.Wrong)
      text += "wrong " + index + OneLine(wrong) + "\n";
    for (const std::string& leak : result.Leaks)
      text += "leak " + index + OneLine(leak) + "\n";
    text += "met " + index + result.Met + "\n";
    text += "ended " + index + "\n";
    WriteAll(fd, text);
  }
  ::close(fd);
  int code = 0;
#ifdef __SANITIZE_ADDRESS__
  if (__lsan_do_recoverable_leak_check() != 0) code = kLeakedExit;
#endif
  std::fflush(nullptr);
  ::_exit(code);
}

// How a process of runs ended, and its lines.
struct TChildEnd {
  bool Hung = false;
  int Status = 0;
  std::vector<std::string> Lines;

  bool Crashed() const {
    return !Hung && (WIFSIGNALED(Status) ||
                     (WIFEXITED(Status) && WEXITSTATUS(Status) != 0 &&
                      WEXITSTATUS(Status) != kLeakedExit));
  }
  bool LeakedMemory() const {
    return !Hung && WIFEXITED(Status) && WEXITSTATUS(Status) == kLeakedExit;
  }
  // The lines of run `i` that start with `kind`, without their heads.
  std::vector<std::string> Of(const std::string& kind, std::size_t i) const {
    const std::string head = kind + " " + std::to_string(i) + " ";
    std::vector<std::string> found;
    for (const std::string& line : Lines) {
      if (line.starts_with(head)) found.push_back(line.substr(head.size()));
    }
    return found;
  }
  bool Ended(std::size_t i) const {
    const std::string line = "ended " + std::to_string(i) + " ";
    for (const std::string& l : Lines) {
      if (l == line) return true;
    }
    return false;
  }
};

// Reads the process's lines until they end, or until `bound` passes
// without a line from it.
std::string ReadLines(int fd, std::chrono::seconds bound, bool& late) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      return text;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    deadline = std::chrono::steady_clock::now() + bound;
  }
}

// Waits for the process until `deadline`, then ends it.
int Reap(pid_t pid, std::chrono::steady_clock::time_point deadline,
         bool& late) {
  int status = 0;
  while (!late && ::waitpid(pid, &status, WNOHANG) != pid) {
    late = std::chrono::steady_clock::now() >= deadline;
    ::usleep(1000);
  }
  if (late) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return status;
}

TChildEnd RunInChild(const TJob& job, const std::vector<TFault>& faults,
                     std::chrono::seconds bound) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(job, faults, fds[1]);
  }
  ::close(fds[1]);
  TChildEnd end;
  const std::string text = ReadLines(fds[0], bound, end.Hung);
  ::close(fds[0]);
  // The lines end before the process does: its leak check comes last.
  end.Status = Reap(pid, std::chrono::steady_clock::now() + bound, end.Hung);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) end.Lines.push_back(line);
  return end;
}

// A run whose process ended, judged by its lines and, when it ran alone, by
// the memory its process leaked (a batch that leaked is made again run by
// run); what went wrong goes to the error stream. A run counts as one leak
// whatever it left behind.
void Judge(std::string run, const TChildEnd& end, std::size_t i,
           TTally& tally) {
  ++tally.Runs;
  if (const std::vector<std::string> met = end.Of("met", i); !met.empty())
    run += ", met by " + (met.front().empty() ? "no call" : met.front());
  const std::vector<std::string> wrong = end.Of("wrong", i);
  const std::vector<std::string> leaks = end.Of("leak", i);
  for (const std::string& text : wrong)
    std::fprintf(stderr, "%s: %s\n", run.c_str(), text.c_str());
  for (const std::string& text : leaks)
    std::fprintf(stderr, "%s: left behind %s\n", run.c_str(), text.c_str());
  if (end.LeakedMemory())
    std::fprintf(stderr, "%s: leaked memory\n", run.c_str());
  if (!wrong.empty()) ++tally.WrongReports;
  if (!leaks.empty() || end.LeakedMemory()) ++tally.Leaks;
}

// One run in a process of its own, so that its crash, hang or leaked memory
// is its own.
void RunAlone(const std::string& run, const TJob& job, const TFault& fault,
              std::chrono::seconds bound, TTally& tally) {
  const TChildEnd end = RunInChild(job, {fault}, bound);
  if (end.Hung || end.Crashed()) {
    ++tally.Runs;
    ++(end.Hung ? tally.Hangs : tally.Crashes);
    std::fprintf(stderr, "%s: %s\n", run.c_str(),
                 end.Hung ? "hung" : "crashed");
    return;
  }
  Judge(run, end, 0, tally);
}

// A batch of runs shares a process; when it crashes, hangs or leaks memory,
// the runs it did not vouch for are made again one by one.
void RunBatch(const std::string& name, const TJob& job,
              const std::vector<TFault>& faults,
              const std::vector<std::string>& calls, std::chrono::seconds bound,
              TTally& tally) {
  const TChildEnd end = RunInChild(job, faults, bound);
  const bool sound = !end.Hung && !end.Crashed() && !end.LeakedMemory();
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const std::string run = name + ": " + faults[i].Describe() + " (" +
                            calls[faults[i].Call - 1] + ")";
    if (sound || (!end.LeakedMemory() && end.Ended(i))) {
      Judge(run, end, i, tally);
    } else {
      RunAlone(run, job, faults[i], bound, tally);
    }
  }
}

// Runs that share one process.
constexpr std::size_t kBatch = 100;

}  // namespace

std::string TFault::Describe() const {
  if (Call == 0) return "no fault";
  return "call " + std::to_string(Call) +
         (Short ? " moves " + std::to_string(*Short) + " bytes"
                : " fails with " + std::to_string(Error));
}

namespace {

// Every fault the system gives for a call of this name, as call `n`.
std::vector<TFault> EveryFault(std::string_view name, std::size_t n) {
  if (name == "CreateFileW")
    return Errors(n, {kNotFound, kAccessDenied, kBusy, kIoError, kDeviceGone});
  if (name == "WriteFile" || name == "ReadFile") {
    std::vector<TFault> faults =
        Errors(n, {kIoError, kDeviceGone, kAborted, kTimedOut});
    faults.push_back({n, 0, kShortCount});
    return faults;
  }
  if (name == "GetOverlappedResult" || name == "WaitCommEvent")
    return Errors(n, {kIoError, kDeviceGone, kAborted, kTimedOut});
  if (name == "CloseHandle") return Errors(n, {kIoError});
  if (name.starts_with("tool "))
    return Errors(n, {kNotFound, kAccessDenied, kIoError});
  return Errors(n, {kIoError, kDeviceGone});
}

// A call made so often that its repetitions are sampled.
constexpr std::size_t kFirstRepetitions = 3;
constexpr std::size_t kSampleEvery = 50;

bool AtEdge(TCallPlace place) {
  return place.Occurrence <= kFirstRepetitions ||
         place.Occurrence == place.Occurrences;
}

TFault InTurn(std::string_view name, TCallPlace place) {
  const std::vector<TFault> faults = EveryFault(name, place.N);
  return faults[place.Occurrence % faults.size()];
}

}  // namespace

std::vector<TFault> AllFaultsFor(std::string_view name, TCallPlace place) {
  if (AtEdge(place)) return EveryFault(name, place.N);
  return {InTurn(name, place)};
}

std::vector<TFault> SampledFaultsFor(std::string_view name, TCallPlace place) {
  if (AtEdge(place) || place.Occurrence % kSampleEvery == 0)
    return {InTurn(name, place)};
  return {};
}

TTally& TTally::operator+=(const TTally& other) {
  Calls += other.Calls;
  Runs += other.Runs;
  Crashes += other.Crashes;
  Hangs += other.Hangs;
  Leaks += other.Leaks;
  WrongReports += other.WrongReports;
  return *this;
}

bool TTally::Clean() const {
  return Crashes == 0 && Hangs == 0 && Leaks == 0 && WrongReports == 0;
}

std::string TTally::Line() const {
  return "fault sweep: " + std::to_string(Calls) + " calls, " +
         std::to_string(Runs) + " runs, " + std::to_string(Crashes) +
         " crashes, " + std::to_string(Hangs) + " hangs, " +
         std::to_string(Leaks) + " leaks, " + std::to_string(WrongReports) +
         " wrong reports";
}

TTally Sweep(const std::string& name, const TJob& job,
             const TFaultsFor& faultsFor, std::chrono::seconds bound) {
  TTally tally;
  const TChildEnd counted = RunInChild(job, {TFault{}}, bound);
  if (counted.Hung || counted.Crashed() || counted.LeakedMemory()) {
    RunAlone(name + ": no fault", job, TFault{}, bound, tally);
  } else {
    Judge(name + ": no fault", counted, 0, tally);
  }
  std::vector<std::string> calls;
  for (const std::string& line : counted.Lines) {
    if (line.starts_with("call ")) calls.push_back(line.substr(5));
  }
  tally.Calls = calls.size();
  std::map<std::string, std::size_t> occurrences;
  for (const std::string& call : calls) ++occurrences[call];
  std::map<std::string, std::size_t> seen;
  std::vector<TFault> batch;
  for (std::size_t n = 1; n <= calls.size(); ++n) {
    const std::string& call = calls[n - 1];
    const TCallPlace place{n, ++seen[call], occurrences[call]};
    for (const TFault& fault : faultsFor(call, place)) {
      batch.push_back(fault);
      if (batch.size() == kBatch) {
        RunBatch(name, job, batch, calls, bound, tally);
        batch.clear();
      }
    }
  }
  if (!batch.empty()) RunBatch(name, job, batch, calls, bound, tally);
  return tally;
}

}  // namespace dov::faults
