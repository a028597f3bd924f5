// The write path: writes handed to the driver, by the issuing thread when
// nothing is queued before them and by the device's thread once the driver
// has room, and the transmit-empty report once they are sent.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "cport/comm/posix/serial_device.h"

namespace cport::comm::posix {

namespace {

// How long beyond the line's own time a drain waits for the driver.
constexpr std::chrono::milliseconds kDrainMargin{100};

// Bits on the line per character, for how long the driver needs to send.
unsigned BitsPerChar(const Dcb& dcb) {
  return 1u + dcb.ByteSize + (dcb.Parity != kNoParity ? 1u : 0u) +
         (dcb.StopBits == kOneStopBit ? 1u : 2u);
}

// Hands the driver the bytes from `sent` on until it has taken them all or
// has no room; returns 0, or the error that ended the transfer (EIO for a
// write of nothing).
int WriteToDriver(int fd, const std::uint8_t* data, std::uint32_t size,
                  std::uint32_t& sent) {
  while (sent < size) {
    const ssize_t n = ::write(fd, data + sent, size - sent);
    if (n > 0) {
      sent += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return 0;
    return n < 0 ? errno : EIO;
  }
  return 0;
}

// How long the line needs to send `bytes` with `dcb`'s settings (at least a
// millisecond).
std::chrono::microseconds LineTime(const Dcb& dcb, int bytes) {
  const std::uint64_t us = std::uint64_t{static_cast<unsigned>(bytes)} *
                           BitsPerChar(dcb) * 1000000u /
                           std::max<std::uint32_t>(dcb.BaudRate, 1);
  return std::chrono::microseconds(std::max<std::uint64_t>(us, 1000));
}

}  // namespace

bool SerialDevice::WriteSome(PendingWrite& write) {
  const std::uint32_t before = write.sent;
  const int error =
      WriteToDriver(fd_.get(), write.data, write.size, write.sent);
  written_ += write.sent - before;
  if (error != 0) {
    MarkDead(error);
    return false;
  }
  return write.sent == write.size;
}

std::uint32_t SerialDevice::IssueWrite(Completion done,
                                       const std::uint8_t* data,
                                       std::uint32_t count, Lock& lock) {
  if (dead_) return static_cast<std::uint32_t>(dead_);
  const CommTimeouts& t = timeouts_;
  std::optional<std::uint64_t> total;
  if (t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0) {
    total = std::uint64_t{t.WriteTotalTimeoutMultiplier} * count +
            t.WriteTotalTimeoutConstant;
  }
  done.Start();
  if (sending_ != nullptr || !writes_.empty() || txChar_) {
    writes_.emplace_back(std::move(done), data, count, total);
    Wake();
    return kErrorIoPending;
  }
  // Nothing before it: this thread hands it to the driver. It is queued
  // only when the driver has no room for all of it.
  PendingWrite write(std::move(done), data, count, total);
  // Only a write with a time limit needs the clock.
  write.Activate(total ? Clock::now() : Clock::time_point{});
  SendNow(write, lock);
  // The record shows whether the driver took it all at once.
  return kErrorIoPending;
}

void SerialDevice::SendNow(PendingWrite& write, Lock& lock) {
  // The device is left unlocked while the driver takes the bytes: the
  // event thread re-arming its wait, or a status call, does not queue up
  // behind the system call. Meanwhile nothing else sends (writes issued
  // now queue behind this one); an abort only marks it.
  sending_ = &write;
  std::uint32_t sent = write.sent;
  lock.unlock();
  const int error = WriteToDriver(fd_.get(), write.data, write.size, sent);
  lock.lock();
  sending_ = nullptr;
  written_ += sent - write.sent;
  write.sent = sent;
  const bool driverFull =
      sent < write.size && error == 0 && write.abortedWith == 0;
  if (write.abortedWith != 0) {
    EndWrite(write, write.abortedWith);
  } else if (error != 0) {
    EndWrite(write, static_cast<std::uint32_t>(error));
    MarkDead(error);
  } else if (!driverFull) {
    EndWrite(write, 0);
  } else {
    // The rest goes once the driver has room again, ahead of what was
    // queued meanwhile.
    writes_.push_front(std::move(write));
    Wake();
    return;
  }
  // What was queued meanwhile goes on as usual.
  if (OutputWaiting()) ServeWrites(Clock::now());
  if (OutputWaiting()) Wake();
}

void SerialDevice::ServeWrites(Clock::time_point now) {
  while (OutputWaiting() && !dead_) {
    PendingWrite& write = writes_.front();
    if (!write.active) write.Activate(now);
    if (!WriteSome(write)) return;
    FinishWrite(0);
  }
}

void SerialDevice::PumpOutput(Clock::time_point now) {
  if (txChar_) {
    const std::uint8_t ch = *txChar_;
    const ssize_t n = ::write(fd_.get(), &ch, 1);
    if (n == 1) {
      txChar_.reset();
      ++written_;
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      MarkDead(errno);
    }
    if (txChar_) return;
  }
  ServeWrites(now);
}

void SerialDevice::CheckDrained() {
  // The clock is read only when the driver may still hold output: a write
  // that the driver passes on at once (a pseudo-terminal's) does not pay
  // for it.
  if (!awaitingDrain_ || !writes_.empty() || sending_ != nullptr || txChar_)
    return;
  if (drainCheck_ && *drainCheck_ > Clock::now()) return;
  const int queued = DriverOutput();
  if (queued <= 0) {
    awaitingDrain_ = false;
    drainCheck_.reset();
    Raise(kEvTxEmpty);
    return;
  }
  // The driver still sends: look again when, at the line's speed, it should
  // have finished.
  drainCheck_ = Clock::now() + LineTime(dcb_, queued);
}

void SerialDevice::DrainOutput(Lock& lock) {
  int queued = DriverOutput();
  if (queued <= 0) return;
  // Twice the line's time, and a margin for a driver that sends in
  // batches (a USB adapter): a line held back by flow control does not hold
  // the caller longer than that.
  const Dcb dcb = dcb_;
  const Clock::time_point deadline =
      Clock::now() + 2 * LineTime(dcb, queued) + kDrainMargin;
  // Unlocked while it waits: the device's thread and the status calls go
  // on meanwhile.
  lock.unlock();
  for (Clock::time_point now = Clock::now(); queued > 0 && now < deadline;
       now = Clock::now()) {
    std::this_thread::sleep_for(
        std::min<Clock::duration>(LineTime(dcb, queued), deadline - now));
    queued = DriverOutput();
  }
  lock.lock();
}

void SerialDevice::FinishWrite(std::uint32_t status) {
  PendingWrite& write = writes_.front();
  write.done.Finish(status, write.sent);
  writes_.pop_front();
  OnWriteEnded(status);
}

void SerialDevice::EndWrite(PendingWrite& write, std::uint32_t status) {
  write.done.Finish(status, write.sent);
  OnWriteEnded(status);
}

void SerialDevice::OnWriteEnded(std::uint32_t status) {
  NotifyEnded();
  if (writes_.empty() && status == 0 && (mask_ & kEvTxEmpty)) {
    awaitingDrain_ = true;
    drainCheck_.reset();
    CheckDrained();
    // The driver still sends. The device's thread looks again later, but it
    // may be asleep with a timeout that knows nothing of this check (the
    // write ended on the thread that issued it).
    if (drainCheck_) Wake();
  }
}

void SerialDevice::AbortWrites(std::uint32_t status) {
  while (!writes_.empty()) {
    PendingWrite& last = writes_.back();
    last.done.Finish(status, last.sent);
    writes_.pop_back();
  }
  // A write whose bytes the driver is taking right now ends, with this
  // status, once that call has returned.
  if (sending_ != nullptr) sending_->abortedWith = status;
  NotifyEnded();
}

}  // namespace cport::comm::posix
