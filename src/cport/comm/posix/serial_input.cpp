// The input: taken from the driver by the device's thread, or by a thread
// that waits for a pending read or event wait and watches the device's
// descriptor meanwhile (the input is lent to it), and handed to the reads.
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cport/comm/posix/serial_device.h"

namespace cport::comm::posix {

namespace {

// How long input stays lent to threads that watch it after a watch ended.
constexpr std::chrono::nanoseconds kInputLend = std::chrono::milliseconds(5);

}  // namespace

bool SerialDevice::WantsInput() const { return !dead_ && !inputHeld_; }

void SerialDevice::UpdateInputHold() {
  // Without flow control the queue is taken to its size; with it, input
  // stops when XoffLim bytes of room are left and resumes when no more than
  // XonLim bytes are held. Stopping leaves the bytes in the driver, whose
  // own flow control then holds the sender back: nothing is dropped.
  const bool flow = (dcb_.Flags & kDcbInX) != 0 ||
                    ((dcb_.Flags & kDcbRtsControlMask) >>
                     kDcbRtsControlShift) == kRtsControlHandshake;
  std::size_t stopAt = inQueue_;
  std::size_t resumeAt = inQueue_ - 1;
  if (flow && dcb_.XoffLim < inQueue_) {
    stopAt = inQueue_ - dcb_.XoffLim;
    resumeAt = std::min<std::size_t>(dcb_.XonLim, stopAt - 1);
  }
  const std::size_t held = InputCount();
  if (held >= stopAt) inputHeld_ = true;
  if (held <= resumeAt) inputHeld_ = false;
}

int SerialDevice::BeginInputWatch() {
  Lock lock(*this);
  if (closed_ || inputWatched_ || !WantsInput()) return -1;
  // Only input ends an event wait or a read; for anything else the device's
  // thread keeps watching.
  if (!wait_ && reads_.empty()) return -1;
  inputWatched_ = true;
  inputLent_ = true;
  UpdateInterest(Clock::now());
  return fd_.get();
}

void SerialDevice::ReclaimInput() {
  if (!inputLent_ || inputWatched_) return;
  inputLent_ = false;
  UpdateInterest(Clock::now());
}

void SerialDevice::EndInputWatch(short revents) {
  Lock lock(*this);
  inputWatched_ = false;
  if (closed_) return;
  const Clock::time_point now = Clock::now();
  if (revents != 0) {
    // Only what the watch asked for: output stays the device thread's.
    OnDriverReady(static_cast<std::uint16_t>(revents) & ~POLLOUT, now);
    // A read that took bytes may now end earlier (its interval): the
    // device's thread recomputes its timeout.
    if (!reads_.empty()) Wake();
  }
  // The input stays lent for a moment: a thread that handles what ended its
  // wait and waits again at once finds a byte sent meanwhile in the driver,
  // where its next watch sees it, instead of having the device's thread
  // woken for it. Only when no watch has begun by then does the device's
  // thread take the input back. A timer already running looks again when it
  // fires, so a thread that watches over and over does not set it each time.
  lastWatchEnd_ = now;
  if (handBackSet_) return;
  handBackSet_ = true;
  // Set with the device unlocked: a writer that takes the lock meanwhile
  // does not wait for the system call.
  lock.unlock();
  if (!SetHandBack(kInputLend)) {
    lock.lock();
    handBackSet_ = false;
    ReclaimInput();
  }
}

bool SerialDevice::SetHandBack(std::chrono::nanoseconds after) {
  itimerspec moment{};
  moment.it_value.tv_sec = static_cast<time_t>(after.count() / 1'000'000'000);
  moment.it_value.tv_nsec = static_cast<long>(after.count() % 1'000'000'000);
  return ::timerfd_settime(handBack_.get(), 0, &moment, nullptr) == 0;
}

void SerialDevice::OnHandBackDue(Clock::time_point now) {
  handBackSet_ = false;
  // A watch under way sets the timer again when it ends.
  if (inputWatched_) return;
  const Clock::time_point due = lastWatchEnd_ + kInputLend;
  if (due > now) {
    // A watch has ended since the timer was set: the input stays lent for
    // the rest of the moment after that one.
    handBackSet_ = SetHandBack(due - now);
    if (handBackSet_) return;
  }
  // The input is this thread's again (the next pass puts it into the set).
  inputLent_ = false;
}

void SerialDevice::PumpInput(Clock::time_point now) {
  InputReport report;
  while (WantsInput()) {
    const std::size_t room =
        inQueue_ > InputCount() ? inQueue_ - InputCount() : 0;
    if (room == 0) break;
    std::uint8_t raw[4096];
    const std::size_t asked = std::min(room, sizeof raw);
    const ssize_t n = ::read(fd_.get(), raw, asked);
    if (n > 0) {
      if (inputHead_ > 0 && inputHead_ >= input_.size() / 2) {
        input_.erase(input_.begin(),
                     input_.begin() + static_cast<std::ptrdiff_t>(inputHead_));
        inputHead_ = 0;
      }
      InputReport part =
          filter_.Filter(raw, static_cast<std::size_t>(n), input_);
      report.received |= part.received;
      report.eventChar |= part.eventChar;
      report.lineBreak |= part.lineBreak;
      report.lineError |= part.lineError;
      UpdateInputHold();
      // Less than asked for: the driver held no more. What comes later is
      // the next poll's, so the pending events are raised now.
      if (static_cast<std::size_t>(n) < asked) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // End of file: the line has hung up. A pseudo-terminal whose far end
    // has closed says EIO.
    MarkDead(n == 0 ? EIO : errno);
  }
  std::uint32_t events = 0;
  if (report.received) events |= kEvRxChar;
  if (report.eventChar) events |= kEvRxFlag;
  if (report.lineBreak) {
    events |= kEvBreak;
    errors_ |= kCeBreak;
  }
  if (report.lineError) {
    events |= kEvErr;
    if (!hasCounters_ && (dcb_.Flags & kDcbParity)) errors_ |= kCeRxParity;
  }
  // Overruns leave no mark in the stream; the driver's counters show them.
  LineCounters counted{};
  if ((mask_ & kEvErr) && hasCounters_ &&
      ReadLineCounters(fd_.get(), &counted)) {
    if (ErrorsBetween(eventCounters_, counted) & ~kCeBreak) events |= kEvErr;
    eventCounters_ = counted;
  }
  // Bytes a pending read takes at once never fill the queue.
  ServeReads(now);
  const bool above80 = InputCount() * 10 >= std::size_t{inQueue_} * 8;
  if (above80 && !wasAbove80_) events |= kEvRx80Full;
  wasAbove80_ = above80;
  Raise(events);
}

void SerialDevice::ServeReads(Clock::time_point now) {
  while (!reads_.empty()) {
    PendingRead& read = reads_.front();
    if (!read.active) read.Activate(now);
    const std::size_t take =
        std::min<std::size_t>(InputCount(), read.size - read.got);
    if (take > 0) {
      std::memcpy(read.buffer + read.got, input_.data() + inputHead_, take);
      inputHead_ += take;
      read.got += static_cast<std::uint32_t>(take);
      read.lastByte = now;
      if (inputHead_ == input_.size()) {
        input_.clear();
        inputHead_ = 0;
      }
    }
    if (!read.Satisfied()) break;
    FinishRead(0);
  }
  if (InputCount() * 10 < std::size_t{inQueue_} * 8) wasAbove80_ = false;
  const bool wasHeld = inputHeld_;
  UpdateInputHold();
  if (wasHeld && !inputHeld_) Wake();
}

}  // namespace cport::comm::posix
