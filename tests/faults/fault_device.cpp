// The gang's stand-in for dov-flash in the fault sweep: one device's run on
// the fake device, with the fault when it is this port's. Its report goes
// to the standard output and its exit code is dov-flash's; what it found
// goes to files in the --notes directory: COM<n> and COM<n>.json.
//   fault_device --port N --no-reset --json --notes DIR [--fault P:CALL:E]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "flash_report.h"
#include "jobs.h"

int main(int argc, char** argv) {
  using namespace dov::faults;
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::uint8_t port = 0;
  std::string notes, faultOption;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--port")
      port = static_cast<std::uint8_t>(std::stoi(args[i + 1]));
    if (args[i] == "--notes") notes = args[i + 1];
    if (args[i] == "--fault") faultOption = args[i + 1];
  }
  if (port == 0 || notes.empty()) return 2;
  std::string json;
  const TRunResult result = FlashJob(FaultOf(faultOption, port), port, json);
  const std::string name = notes + "/COM" + std::to_string(port);
  std::ofstream(name + ".json") << json;
  std::ofstream found(name);
  for (const std::string& call : result.CallNames)
    found << "call " << call << "\n";
  found << "met " << result.Met << "\n";
  for (const std::string& wrong : result.Wrong)
    found << "wrong " << wrong << "\n";
  for (const std::string& leak : result.Leaks) found << "leak " << leak << "\n";
#ifdef __SANITIZE_ADDRESS__
  if (__lsan_do_recoverable_leak_check() != 0) found << "leak memory\n";
#endif
  found.close();
  std::fputs(json.c_str(), stdout);
  std::fflush(nullptr);
  const auto outcome = dov::flash::ParseJson(json);
  ::_exit(outcome ? dov::flash::ExitStatus(*outcome) : 5);
}
