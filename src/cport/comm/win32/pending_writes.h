// Writes the driver has taken but not ended, watched while someone waits
// for them. A driver that never ends a write (a device gone under an
// emulation or a driver that does not fail its pending writes) must not
// hold the waiter for ever: a write whose device no longer answers, or that
// outlives the port's own write timeout by a grace, is cancelled and ends
// as failed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace cport::comm {

class PendingWrites {
 public:
  // Notes a write of `count` bytes on `device` that the driver left
  // pending. Any thread.
  void Issued(HANDLE device, OVERLAPPED* ov, std::uint32_t count);
  // Waits for `event` as WaitForSingleObject does. When it is a pending
  // write's event and the wait has no limit, the write is looked at every
  // tenth of a second, and cancelled when it has stalled; the wait then
  // returns once the cancel has ended it. Any thread.
  DWORD Wait(HANDLE event, DWORD milliseconds);
  // Why the write of `ov` was cancelled here (a system error number, which
  // it forgets then), or 0 when it was not. Any thread.
  DWORD Failure(OVERLAPPED* ov);
  // Forgets the writes of a device, or of an event, being closed.
  void Forget(HANDLE handle);

 private:
  struct Write {
    HANDLE device;
    OVERLAPPED* ov;
    HANDLE event;
    std::uint32_t count;
    DWORD failure = 0;
  };
  bool Find(HANDLE event, Write& write);
  void Fail(OVERLAPPED* ov, DWORD error);

  std::mutex lock_;
  std::vector<Write> writes_;
};

}  // namespace cport::comm
