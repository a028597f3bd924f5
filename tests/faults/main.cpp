// The fault sweep over every job; its last line sums them up. The first
// argument is the gang's device program. With a job's name and a call
// number (and an error number, or "s" and a byte count), it runs that job
// once with that fault, in this process, and prints what it found.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "fault_sweep.h"
#include "jobs.h"

namespace {

using namespace dov::faults;

int RunOnce(const TJob& job, int argc, char** argv) {
  TFault fault;
  if (argc >= 5) {
    fault.Call = std::strtoul(argv[3], nullptr, 10);
    if (argv[4][0] == 's') {
      fault.Short =
          static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10));
    } else {
      fault.Error =
          static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    }
  }
  const TRunResult result = job(fault);
  for (std::size_t i = 0; i < result.CallNames.size(); ++i)
    std::printf("%zu %s\n", i + 1, result.CallNames[i].c_str());
  for (const std::string& wrong : result.Wrong)
    std::printf("wrong: %s\n", wrong.c_str());
  for (const std::string& leak : result.Leaks)
    std::printf("left behind: %s\n", leak.c_str());
  return result.Wrong.empty() && result.Leaks.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A fault is a call and an error number, or a call, "s" and a byte count.
  const bool shortCount = argc >= 5 && argv[4][0] == 's';
  if (argc < 2 || argc == 4 || argc > 6 || shortCount != (argc == 6)) {
    std::fputs("usage: fault_sweep DEVICE_PROGRAM [JOB [CALL ERROR|s COUNT]]\n",
               stderr);
    return 2;
  }
  const std::filesystem::path device = argv[1];
  // Each job, and the faults its calls meet.
  const std::map<std::string, std::pair<TJob, TFaultsFor>> jobs = {
      {"update", {UpdateJob, AllFaultsFor}},
      {"dov-flash",
       {[](const TFault& fault) {
          std::string json;
          return FlashJob(fault, 7, json);
        },
        AllFaultsFor}},
      {"component, thread sync",
       {[](const TFault& fault) {
          return ComponentJob(fault, cport::smThreadSync);
        },
        AllFaultsFor}},
      {"component, window sync",
       {[](const TFault& fault) {
          return ComponentJob(fault, cport::smWindowSync);
        },
        AllFaultsFor}},
      {"component, no sync",
       {[](const TFault& fault) { return ComponentJob(fault, cport::smNone); },
        AllFaultsFor}},
      {"dov-flash gang",
       {[&](const TFault& fault) { return GangJob(fault, device); },
        SampledFaultsFor}},
  };
  if (argc >= 3) return RunOnce(jobs.at(argv[2]).first, argc, argv);
  TTally total;
  for (const auto& [name, job] : jobs) {
    const TTally tally = Sweep(name, job.first, job.second);
    std::printf("%s: %s\n", name.c_str(), tally.Line().c_str());
    std::fflush(stdout);
    total += tally;
  }
  std::printf("%s\n", total.Line().c_str());
  return total.Clean() ? 0 : 1;
}
