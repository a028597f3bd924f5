// How long an update takes and what it costs, against the device simulator
// on a pseudo-terminal: dov-flash's update (its own code, in this process)
// and the Qt dialog's (offscreen, "Update" clicked), then, where the Windows
// build and Wine are there, dov-flash.exe's and DOV.exe's under Wine. For
// each run: the time from the start of the update to the end of its last
// pause against the protocol's minimum (the sum of the minimum pauses), the
// same from the program's own record of its writes, the smallest margin by
// which a pause exceeded its minimum as the host measured it and as the
// device saw the gaps, and the CPU time of the program.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cport/fw/headless_application.h"
#include "cport/fw/qt_application.h"
#include "cport/fw/text.h"
#include "e2e_support.h"
#include "flasher.h"
#include "form4_view.h"
#include "pause_recorder.h"
#include "text_progress.h"
#include "updater/output_channel.h"
#include "updater/waiting_pause.h"

namespace {

using bench::TPauseRecorder;
using Clock = std::chrono::steady_clock;

// The minimum pauses of one update (805 of them), added up.
constexpr double kProtocolMinimumMs = 26450;
// The minimum pauses from the boot command to the last write, which the
// simulator measures from the program's write record: 2,000 ms, then 40 ms
// for each of the 160 blocks and 100 ms between blocks.
constexpr double kRecordMinimumMs = 2000 + 160 * 40 + 159 * 100;

struct TRun {
  std::string Path;
  bool Recorded = true;  // the pauses measured in this process
  double DurationMs = 0;
  std::optional<double> RecordMs;  // boot command to last write, by the record
  std::size_t Pauses = 0;
  double HostMinMarginMs = 0;
  double MeanOverMs = 0;  // the mean of (pause length - its minimum)
  double OutsideMs = 0;   // the update's time outside its pauses
  std::size_t HostBelow = 0;
  std::string DeviceMinMarginMs;
  std::size_t DeviceBelow = 0;
  bool DevicePassed = false;
  double CpuS = 0;
  std::optional<double> ServerCpuS;  // the Wine server's, under Wine
  std::string Threads;  // the CPU of the program's threads, busiest first
  std::string Error;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU seconds (user, system) of each thread of this process, by thread
// id, with its name.
struct TThreadCpu {
  std::string Name;
  double User = 0;
  double System = 0;
};
// Adds "name user+system" to a comma-separated list of threads.
void AppendThread(std::string& text, const TThreadCpu& thread) {
  char part[96];
  std::snprintf(part, sizeof part, "%s%s %.2f+%.2f", text.empty() ? "" : ", ",
                thread.Name.c_str(), thread.User, thread.System);
  text += part;
}

std::map<std::string, TThreadCpu> ThreadCpu() {
  std::map<std::string, TThreadCpu> threads;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream file(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), {});
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 0; i < 11; ++i) fields >> field;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    const std::string tid = entry.path().filename();
    threads[tid] = {tid == std::to_string(getpid())
                        ? "main"
                        : stat.substr(open + 1, close - open - 1),
                    user / tick, system / tick};
  }
  return threads;
}

// What each thread spent between two readings, busiest first, with what
// threads that ended meanwhile spent (the process's total less the rest).
std::string ThreadsBetween(const std::map<std::string, TThreadCpu>& before,
                           const std::map<std::string, TThreadCpu>& after,
                           double total) {
  std::vector<TThreadCpu> spent;
  double counted = 0;
  for (const auto& [tid, now] : after) {
    const auto then = before.find(tid);
    TThreadCpu used = now;
    if (then != before.end()) {
      used.User -= then->second.User;
      used.System -= then->second.System;
    }
    counted += used.User + used.System;
    if (used.User + used.System > 0) spent.push_back(used);
  }
  if (total - counted > 0.005)
    spent.push_back({"ended threads", total - counted, 0});
  std::sort(spent.begin(), spent.end(), [](const auto& a, const auto& b) {
    return a.User + a.System > b.User + b.System;
  });
  std::string text;
  for (const TThreadCpu& thread : spent) AppendThread(text, thread);
  return text;
}

struct TNoTool : dov::TToolLauncher {
  void Start(const std::u16string&) override {}
};

std::size_t CountBelow(const std::string& report) {
  const std::size_t from = report.find("\"below_minimum\"");
  const std::size_t to = report.find("\"gaps\"");
  std::size_t count = 0;
  for (std::size_t at = report.find("{\"write\"", from);
       at != std::string::npos && at < to;
       at = report.find("{\"write\"", at + 1))
    ++count;
  return count;
}

// One update on a fresh simulator; `update` runs it and returns its error
// message, if any.
TRun Measure(const std::string& path, TPauseRecorder& recorder,
             const std::function<std::string()>& update) {
  TRun run;
  run.Path = path;
  e2e::TempPrefix prefix;
  setenv("WINEPREFIX", prefix.Path().c_str(), 1);
  e2e::Simulator device(prefix, 3);
  if (!device.WaitReady()) {
    run.Error = "the simulator did not start";
    return run;
  }
  recorder.Clear();
  const auto threads = ThreadCpu();
  const double cpu = CpuSeconds();
  const Clock::time_point start = Clock::now();
  run.Error = update();
  run.CpuS = CpuSeconds() - cpu;
  run.Threads = ThreadsBetween(threads, ThreadCpu(), run.CpuS);

  const auto& pauses = recorder.Pauses();
  run.Pauses = pauses.size();
  if (!pauses.empty()) {
    run.DurationMs =
        std::chrono::duration<double, std::milli>(pauses.back().End - start)
            .count();
    run.HostMinMarginMs = pauses.front().MarginMs();
    double pausedMs = 0;
    for (const auto& pause : pauses) {
      run.HostMinMarginMs = std::min(run.HostMinMarginMs, pause.MarginMs());
      if (pause.ActualMs <= pause.MinimumMs) ++run.HostBelow;
      run.MeanOverMs += pause.MarginMs() / static_cast<double>(pauses.size());
      pausedMs += pause.ActualMs;
    }
    run.OutsideMs = run.DurationMs - pausedMs;
  }
  const std::string report = device.Report(std::chrono::milliseconds(10000));
  run.DeviceMinMarginMs = e2e::JsonField(report, "smallest_margin_ms");
  run.DeviceBelow = CountBelow(report);
  run.DevicePassed = e2e::JsonField(report, "passed") == "true";
  const std::string recordMs = e2e::JsonField(report, "host_total_ms");
  if (!recordMs.empty() && recordMs != "null")
    run.RecordMs = std::stod(recordMs);
  return run;
}

TRun FlashRun() {
  cport::fw::HeadlessApplication application;
  dov::TSteadyTickCounter ticks;
  dov::TWaitingIdle idle(application, ticks);
  TPauseRecorder recorder(ticks, idle);
  TNoTool tool;
  dov::TOutputChannel sink(open("/dev/null", O_WRONLY | O_CLOEXEC), true);
  dov::flash::TTextProgress progress(&sink, false);
  return Measure("dov-flash", recorder, [&] {
    return dov::flash::RunFlash({3}, {recorder, recorder, tool, progress})
        .Error;
  });
}

TRun DialogRun() {
  cport::fw::TQtApplication application;
  std::string error;
  application.SetShowException(
      [&](const std::u16string& message, const std::u16string&) {
        error = cport::fw::ToUtf8(message);
      });
  dov::TSteadyTickCounter ticks;
  dov::TWaitingIdle idle(application, ticks);
  TPauseRecorder recorder(ticks, idle);
  TNoTool tool;
  dov::TForm4View view({recorder, recorder, tool});
  view.show();
  application.ProcessMessages();
  return Measure("dialog", recorder, [&] {
    view.Button8()->click();
    return error;
  });
}

// `value` in `format`, or "-" when there is none.
std::string Field(const char* format, std::optional<double> value) {
  if (!value) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The Windows programs' updates under Wine, each on a fresh simulator in a
// Wine session of its own (wine_timing.py); none, with the script's reason,
// when the Windows build, Wine or the X display for the dialog is missing.
std::vector<TRun> WineRuns(int runs, const std::string& only) {
  const char* bin = std::getenv("DOV_WINDOWS_BIN");
  const std::string repo = DOV_REPO;
  std::string command =
      "env -u LD_PRELOAD -u DOV_WRITE_LOG -u WINEPREFIX " +
      Quoted(repo + "/scripts/with-display") + " python3 " +
      Quoted(repo + "/bench/update_timing/wine_timing.py") + " --repo " +
      Quoted(repo) + " --bin " +
      Quoted(bin != nullptr ? bin : repo + "/build/windows/bin") +
      " --linux-build " + Quoted(DOV_BUILD_DIR) + " --runs " +
      std::to_string(runs);
  if (!only.empty()) command += " --only " + only;
  std::vector<TRun> results;
  std::FILE* lines = popen(command.c_str(), "r");
  if (lines == nullptr) return results;
  char line[8192];
  while (std::fgets(line, sizeof line, lines) != nullptr) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object()) continue;
    TRun run;
    run.Path = json.value("path", "");
    run.Recorded = false;
    if (json["host_total_ms"].is_number())
      run.RecordMs = json["host_total_ms"].get<double>();
    if (json["host_margin_ms"].is_number())
      run.HostMinMarginMs = json["host_margin_ms"].get<double>();
    run.HostBelow = json.value("host_below", std::size_t{0});
    if (json["device_margin_ms"].is_number())
      run.DeviceMinMarginMs =
          Field("%.3f", json["device_margin_ms"].get<double>());
    run.DeviceBelow = json.value("device_below", std::size_t{0});
    run.DevicePassed = json.value("passed", false);
    run.CpuS = json.value("cpu_s", 0.0);
    run.ServerCpuS = json.value("server_cpu_s", 0.0);
    for (const auto& thread : json["threads"]) {
      if (run.Threads.size() > 60) break;
      AppendThread(run.Threads,
                   {thread[0].get<std::string>(), thread[1].get<double>(),
                    thread[2].get<double>()});
    }
    run.Error = json.value("error", "");
    results.push_back(run);
  }
  pclose(lines);
  return results;
}

void PrintTable(const std::vector<TRun>& runs) {
  std::printf("%-13s %11s %9s %9s %6s %9s %9s %8s %5s %9s %5s %6s %6s  %s\n",
              "path", "duration ms", "/minimum", "record/m", "pauses",
              "host mrg.", "mean over", "outside", "below", "dev. mrg.",
              "below", "CPU s", "server", "device verdict");
  for (const TRun& r : runs) {
    const auto recorded = [&r](double value) {
      return r.Recorded ? std::optional<double>(value) : std::nullopt;
    };
    std::printf(
        "%-13s %11s %9s %9s %6s %9.3f %9s %8s %5zu %9s %5zu %6.3f %6s  "
        "%s%s%s\n",
        r.Path.c_str(), Field("%.1f", recorded(r.DurationMs)).c_str(),
        Field("%.4f", recorded(r.DurationMs / kProtocolMinimumMs)).c_str(),
        Field("%.4f",
              r.RecordMs ? std::optional<double>(*r.RecordMs / kRecordMinimumMs)
                         : std::nullopt)
            .c_str(),
        Field("%.0f", recorded(static_cast<double>(r.Pauses))).c_str(),
        r.HostMinMarginMs, Field("%.3f", recorded(r.MeanOverMs)).c_str(),
        Field("%.1f", recorded(r.OutsideMs)).c_str(), r.HostBelow,
        r.DeviceMinMarginMs.c_str(), r.DeviceBelow, r.CpuS,
        Field("%.3f", r.ServerCpuS).c_str(), r.DevicePassed ? "PASS" : "FAIL",
        r.Error.empty() ? "" : ", error: ", r.Error.c_str());
    if (!r.Threads.empty())
      std::printf("%13s threads, user+system s: %s\n", "", r.Threads.c_str());
  }
  std::printf(
      "\nminimum: %.0f ms, the sum of the update's minimum pauses.\n"
      "duration, /minimum: from the start of the update to the end of its "
      "last pause, as the updater timed it (in this process only);\n"
      "record/m: from the boot command to the last write by the program's "
      "own record of its writes (with the preload library; always under "
      "Wine),\n  divided by that stretch's minimum, %.0f ms;\n"
      "host mrg.: smallest real pause length minus its minimum, as the "
      "updater timed it (under Wine: by the write record), in ms;\n"
      "mean over: the mean of that over all pauses (how late a pause's "
      "thread ran again), in ms;\n"
      "outside: the update's time outside its pauses (writes, progress "
      "bar), in ms;\n"
      "dev. mrg.: smallest gap between writes minus its minimum, as the "
      "simulator saw the bytes arrive, in ms;\n"
      "CPU s: the program's, from the start of the update (under Wine: its "
      "first write) to its end; server: the Wine server's meanwhile.\n"
      "targets: no pause below its minimum; CPU per update dov-flash 0.15 "
      "s, the dialog 0.3 s, dov-flash.exe 1 s, DOV.exe 1.5 s;\n"
      "  pacing dov-flash 1.005, the dialog 1.01, dov-flash.exe 1.02, DOV.exe "
      "1.03 (on a quiet machine).\n",
      kProtocolMinimumMs, kRecordMinimumMs);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 1;
  std::string only;
  std::string system;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--system" && i + 1 < argc) {
      system = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: update_timing [--runs N] [--only flash|dialog] "
                   "[--system linux|wine]\n");
      return 2;
    }
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt reads no options of its own here.
  int qtArgc = 1;
  QApplication qt(qtArgc, argv);

  std::vector<TRun> results;
  if (system != "wine") {
    for (int i = 0; i < runs; ++i) {
      if (only.empty() || only == "flash") results.push_back(FlashRun());
      if (only.empty() || only == "dialog") results.push_back(DialogRun());
    }
  }
  if (system != "linux") {
    for (TRun& run : WineRuns(runs, only)) results.push_back(std::move(run));
  }
  PrintTable(results);
  return 0;
}
