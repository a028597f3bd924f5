#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "cport/comm/posix/unique_fd.h"

extern char** environ;

namespace dov::flash {

struct TChildProcess::TProcess {
  pid_t pid = -1;
  // Leads a process group of its own, which Kill ends whole.
  bool tree = false;
  // Signal and Wait may be called from different threads: a process that
  // was reaped is never signalled, as its number may be another's by then.
  std::mutex reaping;
  bool waited = false;
  int status = 0;

  // Whether the child has ended, looked at without reaping it, so that Wait
  // still collects its status.
  bool Ended() {
    std::lock_guard lock(reaping);
    if (waited) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info,
                    WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
  }
};

namespace {

// How often WaitFor looks for the child's end where it cannot be told.
constexpr auto kEndedCheck = std::chrono::milliseconds(10);

// A pipe whose ends close on exec; the child gets its end through dup2.
void MakePipe(int (&ends)[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot make a pipe: ") +
                             std::strerror(errno));
  }
}

}  // namespace

TChildProcess::TChildProcess(const std::filesystem::path& program,
                             const std::vector<std::string>& args, bool tree)
    : process_(std::make_unique<TProcess>()) {
  process_->tree = tree;
  int out[2];
  int err[2];
  MakePipe(out);
  MakePipe(err);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (tree) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  const int failed = posix_spawn(&process_->pid, argv[0], &actions, &attributes,
                                 argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  output_.reset(::fdopen(out[0], "r"));
  errors_.reset(::fdopen(err[0], "r"));
  if (failed != 0) {
    process_->waited = true;
    throw std::runtime_error("cannot start " + program.string() + ": " +
                             std::strerror(failed));
  }
}

TChildProcess::~TChildProcess() { Wait(); }

int TChildProcess::Wait() {
  if (!process_->waited) {
    // Waited for without reaping, so that Signal can still reach it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(process_->pid), &info,
                    WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    std::lock_guard lock(process_->reaping);
    while (::waitpid(process_->pid, &process_->status, 0) < 0 &&
           errno == EINTR) {
    }
    process_->waited = true;
  }
  return WIFEXITED(process_->status) ? WEXITSTATUS(process_->status) : -1;
}

bool TChildProcess::WaitFor(std::chrono::milliseconds bound) {
  if (process_->Ended()) return true;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Readable once the child has ended; it is reaped by Wait.
  const cport::comm::posix::UniqueFd end(
      static_cast<int>(::syscall(SYS_pidfd_open, process_->pid, 0)));
  if (!end.valid()) {
    // No descriptor for it (an older kernel, a filter on the call, no
    // descriptor left): looked at in short steps instead.
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kEndedCheck);
      if (process_->Ended()) return true;
    }
    return false;
  }
  pollfd ended{end.get(), POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int ready = ::poll(
        &ended, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

void TChildProcess::Kill() {
  std::lock_guard lock(process_->reaping);
  if (!process_->waited)
    ::kill(process_->tree ? -process_->pid : process_->pid, SIGKILL);
}

std::string TChildProcess::Ending() const {
  if (WIFSIGNALED(process_->status)) {
    const char* name = ::sigabbrev_np(WTERMSIG(process_->status));
    return name != nullptr ? std::string("killed by SIG") + name
                           : "killed by signal " +
                                 std::to_string(WTERMSIG(process_->status));
  }
  return "exit code " + std::to_string(WEXITSTATUS(process_->status));
}

void TChildProcess::Signal(int signal) {
  std::lock_guard lock(process_->reaping);
  if (!process_->waited) ::kill(process_->pid, signal);
}

}  // namespace dov::flash
