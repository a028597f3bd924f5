#include "cport/comm/win32/pending_writes.h"

#include <algorithm>
#include <chrono>

namespace cport::comm {
namespace {

// How often a pending write looks whether its device still answers.
constexpr DWORD kCheckMs = 100;
// How far past the port's own write timeout a write may run.
constexpr std::chrono::milliseconds kGrace{1000};

// The system's error when the device no longer answers a status query,
// else 0. A device gone answers neither; one whose driver does not keep
// modem lines still tells its queues.
DWORD Gone(HANDLE device) {
  DWORD modem = 0;
  if (::GetCommModemStatus(device, &modem)) return 0;
  COMSTAT stat{};
  DWORD errors = 0;
  if (::ClearCommError(device, &errors, &stat)) return 0;
  const DWORD error = ::GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

// The longest the driver should take for `count` bytes, by the port's write
// timeouts, with the grace; none when the port sets no write timeout.
std::chrono::milliseconds Limit(HANDLE device, std::uint32_t count) {
  COMMTIMEOUTS timeouts{};
  if (!::GetCommTimeouts(device, &timeouts)) return {};
  const auto total = std::chrono::milliseconds(
      std::uint64_t{timeouts.WriteTotalTimeoutMultiplier} * count +
      timeouts.WriteTotalTimeoutConstant);
  return total.count() == 0 ? total : total + kGrace;
}

}  // namespace

void PendingWrites::Issued(HANDLE device, OVERLAPPED* ov, std::uint32_t count) {
  std::lock_guard guard(lock_);
  std::erase_if(writes_, [&](const Write& w) { return w.ov == ov; });
  writes_.push_back({device, ov, ov->hEvent, count});
}

bool PendingWrites::Find(HANDLE event, Write& write) {
  std::lock_guard guard(lock_);
  const auto found = std::find_if(
      writes_.begin(), writes_.end(),
      [&](const Write& w) { return w.event == event && w.failure == 0; });
  if (found == writes_.end()) return false;
  write = *found;
  return true;
}

void PendingWrites::Fail(OVERLAPPED* ov, DWORD error) {
  std::lock_guard guard(lock_);
  for (Write& w : writes_) {
    if (w.ov == ov) w.failure = error;
  }
}

DWORD PendingWrites::Wait(HANDLE event, DWORD milliseconds) {
  Write write{};
  if (milliseconds != INFINITE || !Find(event, write)) {
    return ::WaitForSingleObject(event, milliseconds);
  }
  const auto limit = Limit(write.device, write.count);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const DWORD result = ::WaitForSingleObject(event, kCheckMs);
    if (result != WAIT_TIMEOUT) return result;
    DWORD error = Gone(write.device);
    if (error == 0 && limit.count() != 0 &&
        std::chrono::steady_clock::now() - start > limit) {
      error = ERROR_TIMEOUT;
    }
    if (error == 0) continue;
    Fail(write.ov, error);
    // Not found: it ended just now, and ended well.
    if (!::CancelIoEx(write.device, write.ov) &&
        ::GetLastError() == ERROR_NOT_FOUND) {
      Fail(write.ov, 0);
    }
    // The cancel ends the write; its record may be released after that.
    return ::WaitForSingleObject(event, INFINITE);
  }
}

DWORD PendingWrites::Failure(OVERLAPPED* ov) {
  std::lock_guard guard(lock_);
  const auto found = std::find_if(writes_.begin(), writes_.end(),
                                  [&](const Write& w) { return w.ov == ov; });
  if (found == writes_.end()) return 0;
  const DWORD failure = found->failure;
  // Ended one way or the other: asked for its result.
  if (HasOverlappedIoCompleted(ov)) writes_.erase(found);
  return failure;
}

void PendingWrites::Forget(HANDLE handle) {
  std::lock_guard guard(lock_);
  std::erase_if(writes_, [&](const Write& w) {
    return w.device == handle || w.event == handle;
  });
}

}  // namespace cport::comm
