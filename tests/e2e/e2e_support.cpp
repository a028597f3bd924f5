/*
 * Implements the shared end-to-end helpers: reading files, child processes started with
 * posix_spawn whose output goes to files, the device simulator wrapper, and two line-based lookups
 * into its JSON report. A Process keeps the child's wait status once it has reaped it, so Running,
 * Ended, Wait and Signal all check that status first and never wait on or signal a pid already
 * collected. Simulator builds its Process last, after its paths, because the argument lambda reads
 * ready_ and report_.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

// Needed to copy this process's environment into each child.
extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Polls `done` every few milliseconds until it holds or `timeout` passes.
template <typename F>
bool WaitFor(F done, milliseconds timeout) {
  // The condition is tested before the deadline, so a zero timeout still returns true when it
  // already holds; Report(milliseconds(0)) relies on this.
  const auto until = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

}  // namespace

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

Process::Process(const std::string& program,
                 const std::vector<std::string>& args, const fs::path& prefix,
                 const fs::path& output, bool preloaded)
    : stdout_(output.string() + ".out"), stderr_(output.string() + ".err") {
  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  // argv points into `strings`, so both must stay alive until posix_spawn has returned.
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The test's prefix is also where its programs keep their locks, apart
  // from the machine's and from other tests'.
  std::string wineprefix = "WINEPREFIX=" + prefix.string();
  std::string locks = "DOV_LOCK_DIR=" + prefix.string();
  // The prefix entries come first and any inherited WINEPREFIX or DOV_LOCK_DIR is skipped below,
  // so the child sees each name once.
  std::vector<char*> env{wineprefix.data(), locks.data()};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("WINEPREFIX=")) continue;
    if (entry.starts_with("DOV_LOCK_DIR=")) continue;
    if (!preloaded && entry.starts_with("LD_PRELOAD=")) continue;
    env.push_back(*e);
  }
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, and both output files are truncated on every start, so earlier
  // runs with the same output path leave nothing behind.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Started as from a terminal: the requests to stop take their default
  // actions, even where the test run was started with them ignored (nohup,
  // a shell's job in the background), which the programs would keep.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t stops;
  sigemptyset(&stops);
  for (const int stop : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, stop);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int error = posix_spawn(&pid_, program.c_str(), &actions, &attributes,
                                argv.data(), env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + program);
}

Process::~Process() {
  // Killed and then reaped, so the child does not linger as a zombie.
  if (Running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool Process::Running() {
  if (status_) return false;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child runs; any result other than the pid counts as
  // still running.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  status_ = status;
  return false;
}

bool Process::Ended(milliseconds timeout) {
  return WaitFor([this] { return !Running(); }, timeout);
}

std::optional<int> Process::Wait(milliseconds timeout) {
  // On timeout the child is killed and reaped, and status_ is recorded so that later calls see it
  // as ended.
  if (!Ended(timeout)) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
    return std::nullopt;
  }
  if (!WIFEXITED(*status_)) return std::nullopt;
  return WEXITSTATUS(*status_);
}

void Process::Interrupt() { Signal(SIGINT); }

void Process::Signal(int signal) {
  // Only while running, so a pid that has been reaped and possibly reused is never signalled.
  if (Running()) ::kill(pid_, signal);
}

const char* HostWriteRecord() { return std::getenv("DOV_WRITE_LOG"); }

Simulator::Simulator(const TempPrefix& prefix, int port,
                     const std::vector<std::string>& options)
    : ready_(prefix.Path() / ("devsim" + std::to_string(port) + ".ready")),
      report_(prefix.Path() / ("devsim" + std::to_string(port) + ".json")),
      link_(prefix.DosDevices() / ("com" + std::to_string(port))),
      process_(
          DOV_DEVSIM,
          [&] {
            std::vector<std::string> args{"--port",       std::to_string(port),
                                          "--ready-file", ready_.string(),
                                          "--report",     report_.string(),
                                          "--timeout",    "120"};
            if (HostWriteRecord()) {
              args.insert(args.end(), {"--host-writes", HostWriteRecord()});
            }
            // The caller's options come after the defaults.
            args.insert(args.end(), options.begin(), options.end());
            return args;
          }(),
          prefix.Path(), prefix.Path() / ("devsim" + std::to_string(port)),
          false) {}

bool Simulator::WaitReady(milliseconds timeout) {
  return WaitFor([this] { return fs::exists(ready_); }, timeout);
}

std::string Simulator::Report(milliseconds timeout) {
  // If the simulator has not ended by itself, SIGINT asks it to write its report, and the wait is
  // bounded; the file is read either way and may be empty.
  if (!process_.Ended(timeout)) {
    // Overstayed: ask for the report, but bounded as well.
    process_.Interrupt();
    process_.Wait(milliseconds(5000));
  }
  return ReadFile(report_);
}

std::string Simulator::Node() const {
  std::error_code error;
  // The error_code overload makes a missing link give an empty string instead of throwing.
  return fs::read_symlink(link_, error).string();
}

std::string JsonField(const std::string& json, const std::string& name) {
  // Only lines indented by two spaces match, so only top-level fields of the pretty-printed report
  // are found. For example, "\n  \"writes\": 640,\n" yields "640" once the trailing comma is
  // removed.
  const std::string key = "\n  \"" + name + "\": ";
  const std::size_t at = json.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  std::size_t to = json.find('\n', from);
  if (to == std::string::npos) to = json.size();
  std::string value = json.substr(from, to - from);
  if (value.ends_with(",")) value.pop_back();
  return value;
}

std::string JsonList(const std::string& json, const std::string& name) {
  const std::string key = "\n  \"" + name + "\": [";
  const std::size_t at = json.find(key);
  if (at == std::string::npos) return "";
  // `from` points at the opening bracket, and the first ']' after it ends the value, so "[1, 2]"
  // comes back whole.
  const std::size_t from = at + key.size() - 1;
  const std::size_t to = json.find(']', from);
  return to == std::string::npos ? "" : json.substr(from, to + 1 - from);
}

}  // namespace e2e
