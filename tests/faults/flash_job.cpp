// dov-flash on the fake device: one device's run as --json reports it, and
// a gang of three, each device in a process of its own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "cport/comm/comm_api.h"
#include "cport/fw/headless_application.h"
#include "cport/fw/text.h"
#include "flash_report.h"
#include "gang.h"
#include "jobs.h"
#include "support/temp_dir.h"
#include "sweep_comm.h"
#include "sweep_world.h"
#include "updater/update_procedure.h"

namespace dov::faults {
namespace {

// The reset tool as dov-flash watches it: a call that does not start, or
// that ends in failure, becomes a warning of the report.
class TWatchedTool : public TToolLauncher {
 public:
  // The tool holds `comm` by reference, so the TSweepComm must outlive it; FlashJob builds it
  // inside the comm's scope.
  explicit TWatchedTool(TSweepComm& comm) : comm_(comm) {}
  void Start(const std::u16string& parameters) override {
    const std::string call = "device console: " + cport::fw::ToUtf8(parameters);
    // A false result means the fault landed on this numbered call; the warning then carries the
    // comm's last error, read as a system error number for std::strerror.
    if (comm_.CountCall("tool start")) {
      started_.push_back(call);
    } else {
      warnings_.push_back(
          call +
          " failed: " + std::strerror(static_cast<int>(comm_.GetLastError())));
    }
  }
  // Waits for the calls started; the warnings of all calls.
  std::vector<std::string> Warnings() {
    // Each started call costs one numbered "tool wait" call, in the order the starts were made, so
    // the calls are numbered the same way in every run.
    for (const std::string& call : started_) {
      if (!comm_.CountCall("tool wait"))
        warnings_.push_back(call + " failed (exit code 1)");
    }
    // Clearing the started calls keeps a second Warnings() from counting their waits again and
    // shifting later call numbers; the warnings themselves are kept and returned again.
    started_.clear();
    return warnings_;
  }

 private:
  TSweepComm& comm_;
  std::vector<std::string> started_;
  std::vector<std::string> warnings_;
};

// The report says what the device got, and a failure as one.
void JudgeOutcome(const TSweepComm& comm, const TFault& fault,
                  const flash::TFlashOutcome& outcome,
                  std::vector<std::string>& wrong) {
  // With no handle ever opened, the device is taken to have received nothing.
  const std::string got = comm.LastHandle() != 0 ? comm.WrittenText() : "";
  const std::string expected = UpdateStream();
  // A partial transfer passes as long as it is a prefix of the image; any other byte order is a
  // wrong report.
  if (!expected.starts_with(got))
    wrong.push_back("the device got bytes that are not the image's");
  // A write whose completion could not be read is not counted, though the
  // device may have taken it.
  const bool unconfirmed = comm.FaultedCall() == "GetOverlappedResult" &&
                           outcome.BytesSent <= got.size() &&
                           got.size() - outcome.BytesSent <= kChunkSize;
  // If the completion read failed, the report may trail the device by up to one chunk. For
  // example, 4096 reported against 4096 + kChunkSize received passes, but a report above what the
  // device got never does.
  if (outcome.BytesSent != got.size() && !unconfirmed) {
    wrong.push_back("the report has " + std::to_string(outcome.BytesSent) +
                    " bytes sent, the device got " +
                    std::to_string(got.size()));
  }
  // An ok outcome needs the whole image on the device and no error text.
  if (outcome.Code == flash::kExitOk) {
    if (got != expected) wrong.emplace_back("a broken transfer reported ok");
    if (!outcome.Error.empty())
      wrong.push_back("ok with an error: " + outcome.Error);
  } else {
    if (outcome.Error.empty()) wrong.emplace_back("a failure without an error");
    JudgeMessage(comm, fault, outcome.Error, wrong);
    // A nonzero result is the number of a write made after the faulted call, and it goes into the
    // message; zero means no write followed.
    if (const std::size_t write = comm.WriteAfter(fault.Call); write != 0) {
      wrong.push_back("call " + std::to_string(write) +
                      " wrote after the failed step: " + outcome.Error);
    }
    // A short count sets no Error, so only an error fault is checked against the report's system
    // error and detail.
    if (!fault.Short && outcome.SystemError != static_cast<int>(fault.Error)) {
      wrong.push_back("the report's system error is " +
                      std::to_string(outcome.SystemError) + ", not " +
                      std::to_string(fault.Error));
    }
    if (!fault.Short && outcome.ErrorDetail.empty())
      wrong.emplace_back("a port error without the device it reached");
  }
  // This holds whatever else was judged: an open cannot fail once bytes have gone out.
  if (outcome.Code == flash::kExitOpenFailed && !got.empty())
    wrong.emplace_back("an open failure after bytes went out");
  if (comm.FaultedCall().starts_with("tool ") && outcome.Warnings.empty())
    wrong.emplace_back("a failed device reset without a warning");
}

// The JSON report holds the whole outcome.
void JudgeJson(const flash::TFlashOutcome& outcome, const std::string& json,
               std::vector<std::string>& wrong) {
  // If the report does not parse, the fields cannot be compared, so judging stops here.
  const std::optional<flash::TFlashOutcome> read = flash::ParseJson(json);
  if (!read) {
    wrong.push_back("the JSON report does not read back: " + json);
    return;
  }
  // The duration is compared too, so the JSON must carry every field exactly, not rounded.
  if (read->PortName != outcome.PortName ||
      read->BytesSent != outcome.BytesSent ||
      read->BytesTotal != outcome.BytesTotal ||
      read->DurationMs != outcome.DurationMs || read->Code != outcome.Code ||
      read->Error != outcome.Error ||
      read->ErrorDetail != outcome.ErrorDetail ||
      read->Warnings != outcome.Warnings) {
    wrong.push_back("the JSON report differs from the outcome: " + json);
  }
  // This is a literal text match that includes the space after the colon, so it depends on
  // FormatJson's layout.
  const std::string code =
      "\"exit_code\": " + std::to_string(flash::ExitStatus(outcome));
  if (json.find(code) == std::string::npos)
    wrong.push_back("the JSON report lacks " + code + ": " + json);
}

// The gang's devices: COM1 to COM3, the fault met by COM2.
constexpr std::uint8_t kGangPorts[] = {1, 2, 3};
// kFaultedPort must be one of kGangPorts, since FaultOption always names it and GangJob takes its
// calls only from that port.
constexpr std::uint8_t kFaultedPort = 2;

// What a device process noted of its run ("wrong ...", "leak ...",
// "call ..."); its report is beside them.
std::vector<std::string> Notes(const std::filesystem::path& file) {
  // A missing notes file reads as no lines, the same as a device that noted nothing.
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Gives "2:CALL:ERROR" or "2:CALL:sCOUNT"; for example, call 12 cut to 1 byte is "2:12:s1".
std::string FaultOption(const TFault& fault) {
  return std::to_string(kFaultedPort) + ":" + std::to_string(fault.Call) + ":" +
         (fault.Short ? "s" + std::to_string(*fault.Short)
                      : std::to_string(fault.Error));
}

TFault FaultOf(const std::string& option, std::uint8_t port) {
  TFault fault;
  unsigned faulted = 0;
  std::size_t call = 0;
  char kind[16] = {};
  // An option with fewer than three fields, or one that names another port, leaves the no-fault
  // default. For example, "2:12:5" gives port 3 no fault, but gives port 2 call 12 with error 5.
  if (std::sscanf(option.c_str(), "%u:%zu:%15s", &faulted, &call, kind) != 3 ||
      faulted != port)
    return fault;
  fault.Call = call;
  if (kind[0] == 's') {
    fault.Short =
        static_cast<std::uint32_t>(std::strtoul(kind + 1, nullptr, 10));
  } else {
    fault.Error = static_cast<std::uint32_t>(std::strtoul(kind, nullptr, 10));
  }
  return fault;
}

TRunResult GangJob(const TFault& fault, const std::filesystem::path& device) {
  TRunResult result;
  // Each device process writes its notes to a file named after its port in this directory, and its
  // JSON report beside it.
  const test::TempDir notes("dov-fault-gang");
  std::vector<std::string> options = {"--notes", notes.Path().string()};
  // The counting run passes no --fault, so all three devices run clean.
  if (fault.Call != 0)
    options.insert(options.end(), {"--fault", FaultOption(fault)});
  const std::vector<flash::TFlashOutcome> outcomes = flash::RunGang(
      {device, {std::begin(kGangPorts), std::end(kGangPorts)}, options, ""},
      nullptr, {});
  // The judging below pairs outcomes with ports by index, so a count that differs ends the run
  // here.
  if (outcomes.size() != std::size(kGangPorts)) {
    result.Wrong.push_back("the gang reported " +
                           std::to_string(outcomes.size()) + " devices");
    return result;
  }
  int worst = 0;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const std::string name = "COM" + std::to_string(kGangPorts[i]);
    const flash::TFlashOutcome& outcome = outcomes[i];
    worst = std::max(worst, flash::ExitStatus(outcome));
    if (outcome.PortName != name)
      result.Wrong.push_back("device " + name + " reported as " +
                             outcome.PortName);
    if (kGangPorts[i] != kFaultedPort && outcome.Code != flash::kExitOk)
      result.Wrong.push_back(
          name + " failed beside the faulted device: " + outcome.Error);
    // Only the faulted port's call names and met call feed the sweep, since its calls are the ones
    // the fault numbers. Wrong reports and leaks from every port are kept, prefixed with the
    // port's name.
    for (const std::string& line : Notes(notes / name)) {
      if (kGangPorts[i] == kFaultedPort && line.starts_with("call "))
        result.CallNames.push_back(line.substr(5));
      if (kGangPorts[i] == kFaultedPort && line.starts_with("met "))
        result.Met = line.substr(4);
      if (line.starts_with("wrong "))
        result.Wrong.push_back(name + ": " + line.substr(6));
      if (line.starts_with("leak "))
        result.Leaks.push_back(name + ": " + line.substr(5));
    }
    std::ifstream report(notes / (name + ".json"));
    std::stringstream json;
    json << report.rdbuf();
    // A report file that is missing reads as empty, so it counts as no report.
    if (json.str().empty()) {
      result.Wrong.push_back(name + ": its process made no report");
    } else if (json.str() != flash::FormatJson(outcome)) {
      result.Wrong.push_back(name +
                             ": the gang's report differs from the device's: " +
                             flash::FormatJson(outcome));
    }
  }
  if (flash::WorstStatus(outcomes) != worst)
    result.Wrong.push_back("the gang's exit code is not its worst device's");
  const std::string all = flash::FormatJson(outcomes);
  std::size_t objects = 0;
  // Each "port" key stands for one device's object, and three devices must give three of them.
  for (std::size_t at = all.find("\"port\""); at != std::string::npos;
       at = all.find("\"port\"", at + 1))
    ++objects;
  if (objects != std::size(kGangPorts))
    result.Wrong.push_back("the gang's JSON report is incomplete: " + all);
  return result;
}

TRunResult FlashJob(const TFault& fault, std::uint8_t port, std::string& json) {
  TRunResult result;
  // The baseline is taken before the comm and the app exist. It is checked after the inner scope
  // has destroyed the api, app, clock, tool and bar, so only what outlives them counts as left
  // behind.
  const TBaseline baseline;
  TSweepComm comm(fault);
  {
    const cport::comm::ScopedApi api(comm);
    cport::fw::HeadlessApplication app;
    TSweepClock clock(app);
    TWatchedTool tool(comm);
    testing::SilentBar bar;
    flash::TFlashOutcome outcome = flash::RunFlash(
        {port, FirmwareImage, 0}, {clock.Ticks, clock.Idle, tool, bar});
    // The tool's warnings are added before the JSON is formatted, so the report and the JSON check
    // both see them.
    for (const std::string& warning : tool.Warnings())
      outcome.Warnings.push_back(warning);
    json = flash::FormatJson(outcome);
    // Call names are only gathered in the counting run, which is where the sweep reads them.
    if (fault.Call == 0) result.CallNames = comm.CallNames();
    result.Met = comm.FaultedCall();
    JudgeOutcome(comm, fault, outcome, result.Wrong);
    JudgeJson(outcome, json, result.Wrong);
  }
  baseline.Check(comm, result.Leaks);
  return result;
}

}  // namespace dov::faults
