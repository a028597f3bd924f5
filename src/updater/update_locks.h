// The locks the updater's programs hold against each other on one machine.
//
// A device reset takes every device of the vendor away for a moment, so it
// must never run while another update streams: an update streams under the
// machine's streaming lock, held shared by every streaming program, and a
// reset needs that lock alone. A program that finds it taken refuses before
// it touches any device. Each port has a lock of its own as well, held while
// the program has the port open, so two updates never share a port even
// where the system does not enforce an exclusive open (Wine). On Linux the
// port's exclusive claim on the device is that lock already.
//
// All calls are made on the thread that runs the update; a refused claim
// leaves nothing held. The locks end with the process, however it ends.
#pragma once

#include <memory>
#include <string>

namespace dov {

// Why an update was refused, for reports.
inline constexpr char kStreamingElsewhere[] =
    "another update on this machine is streaming: a device reset now would "
    "cut it";
inline constexpr char kResettingElsewhere[] =
    "another update on this machine is resetting the devices";

class TUpdateLocks {
 public:
  // The machine's locks. On Linux their files are in DOV_LOCK_DIR when that
  // is set (tests), else in /run/lock (/tmp where that is missing).
  TUpdateLocks();
  // Locks of their own, apart from the machine's: files in the directory
  // `scope` (Linux), or kernel objects whose names start with it (Windows).
  explicit TUpdateLocks(const std::string& scope);
  // Lets go of every claim still held.
  ~TUpdateLocks();
  TUpdateLocks(const TUpdateLocks&) = delete;
  TUpdateLocks& operator=(const TUpdateLocks&) = delete;

  // The streaming lock alone, for a device reset: false while another
  // program streams or resets.
  bool ClaimReset();
  // The streaming lock shared, for an update's stream: false while another
  // program resets. A reset claim held turns into the stream's claim
  // without letting go.
  bool ClaimStream();
  // Lets go of the reset's or the stream's claim. Idempotent.
  void EndStream();

  // The lock of COM port `name` ("COM3"): false while another program has
  // that port. Held until ReleasePort.
  bool ClaimPort(const std::u16string& name);
  // Lets go of the port's lock; reports nothing. Idempotent.
  void ReleasePort();

  // Lends this process's streaming claim to the programs it starts from now
  // on (a gang's device processes): their ClaimStream holds without a lock
  // of their own while this process runs, and their ClaimReset is refused.
  // A program takes the loan when it makes its locks, and passes it on to
  // none of its own children. On Linux the loan holds only when the lender
  // is the program's parent; on Windows any program started with the loan
  // in its environment takes it, whichever process it came from.
  void LendToChildren();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace dov
