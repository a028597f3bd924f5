#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cport/comm/posix/unique_fd.h"
#include "updater/update_locks.h"

namespace dov {
namespace {

using cport::comm::posix::UniqueFd;

// Names the process whose streaming claim its children share.
constexpr char kLentBy[] = "DOV_STREAM_LOCK_LENT";
constexpr char kStreamFile[] = "dov-stream.lock";

std::filesystem::path MachineLockDir() {
  const char* dir = std::getenv("DOV_LOCK_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  std::error_code error;
  return std::filesystem::is_directory("/run/lock", error) ? "/run/lock"
                                                           : "/tmp";
}

// Whether the parent process lends this one its claim (and is still there
// to hold it). The loan is not passed on further.
bool Lent() {
  const char* lender = std::getenv(kLentBy);
  if (lender == nullptr) return false;
  const bool lent = std::atol(lender) == static_cast<long>(::getppid());
  ::unsetenv(kLentBy);
  return lent;
}

// The lock file, opened for its lock alone (read-only, which flock allows).
// In a shared directory it is opened as found, never through a symbolic
// link, and made by whoever comes first, readable by every user.
UniqueFd OpenLockFile(const std::filesystem::path& path) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFd found(::open(path.c_str(), kFlags));
    if (found.valid() || errno != ENOENT) return found;
    UniqueFd made(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644));
    if (made.valid()) {
      ::fchmod(made.get(), 0644);
      return made;
    }
    if (errno != EEXIST) return made;
  }
  return UniqueFd();
}

}  // namespace

struct TUpdateLocks::TState {
  std::filesystem::path file;
  UniqueFd fd;
  int held = 0;  // LOCK_EX, LOCK_SH or 0
  bool lent = false;

  // Takes the lock in `mode` without waiting. A lock file that cannot be
  // opened (a directory without room or rights) leaves the programs
  // unguarded rather than refusing every update.
  bool Take(int mode) {
    if (!fd.valid()) fd = OpenLockFile(file);
    if (!fd.valid()) return true;
    if (::flock(fd.get(), mode | LOCK_NB) != 0) return false;
    held = mode;
    return true;
  }
};

TUpdateLocks::TUpdateLocks() : TUpdateLocks(MachineLockDir().string()) {}

TUpdateLocks::TUpdateLocks(const std::string& scope)
    : state_(std::make_unique<TState>()) {
  state_->file = std::filesystem::path(scope) / kStreamFile;
  state_->lent = Lent();
}

TUpdateLocks::~TUpdateLocks() = default;

bool TUpdateLocks::ClaimReset() {
  if (state_->lent) return false;
  return state_->held == LOCK_EX || state_->Take(LOCK_EX);
}

bool TUpdateLocks::ClaimStream() {
  if (state_->lent || state_->held == LOCK_SH) return true;
  // From a reset's claim, flock turns the lock into a shared one in place.
  return state_->Take(LOCK_SH);
}

void TUpdateLocks::EndStream() {
  if (state_->held == 0) return;
  ::flock(state_->fd.get(), LOCK_UN);
  state_->held = 0;
}

// The port's exclusive claim on the device keeps a second program out.
bool TUpdateLocks::ClaimPort(const std::u16string&) { return true; }

void TUpdateLocks::ReleasePort() {}

void TUpdateLocks::LendToChildren() {
  ::setenv(kLentBy, std::to_string(::getpid()).c_str(), 1);
}

}  // namespace dov
