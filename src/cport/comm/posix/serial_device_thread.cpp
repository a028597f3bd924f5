// The device's thread: waits in epoll for the driver, wake-ups and the next
// timeout, and moves the pending operations on.
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>

#include "cport/comm/posix/serial_device.h"

namespace cport::comm::posix {

void SerialDevice::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

int SerialDevice::PollTimeout(Clock::time_point now) const {
  std::optional<Clock::time_point> next = drainCheck_;
  auto consider = [&](std::optional<Clock::time_point> t) {
    if (t && (!next || *t < *next)) next = t;
  };
  if (!reads_.empty()) consider(reads_.front().NextDeadline());
  if (OutputWaiting()) consider(writes_.front().deadline);
  consider(outputStall_);
  if (!next) return -1;
  if (*next <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
  return static_cast<int>(std::min<std::int64_t>(ms.count(), 1 << 30));
}

std::uint32_t SerialDevice::WantedEvents(Clock::time_point now) const {
  if (dead_ || stopping_) return 0;
  std::uint32_t events = 0;
  if (WantsInput() && !inputLent_) events |= POLLIN;
  const bool stalled = outputStall_ && *outputStall_ > now;
  if ((OutputWaiting() || txChar_) && !outputStopped_ && !stalled) {
    events |= POLLOUT;
  }
  return events;
}

void SerialDevice::UpdateInterest(Clock::time_point now) {
  // A hung-up device reports readiness at every wait; it is only in the set
  // while something wants it, and each wake-up then makes progress.
  const std::uint32_t wanted = WantedEvents(now);
  if (wanted == armed_) return;
  epoll_event interest{};
  interest.events = wanted;
  interest.data.fd = fd_.get();
  const int op = armed_ == 0   ? EPOLL_CTL_ADD
                 : wanted == 0 ? EPOLL_CTL_DEL
                               : EPOLL_CTL_MOD;
  if (::epoll_ctl(poll_.get(), op, fd_.get(), &interest) == 0) armed_ = wanted;
}

void SerialDevice::Run() {
  static_assert(EPOLLIN == POLLIN && EPOLLOUT == POLLOUT &&
                EPOLLHUP == POLLHUP && EPOLLERR == POLLERR);
  Lock lock(*this);
  while (!stopping_) {
    if (outputStall_ && *outputStall_ <= Clock::now()) outputStall_.reset();
    UpdateInterest(Clock::now());
    const int timeout = PollTimeout(Clock::now());
    lock.unlock();
    epoll_event ready[3];
    const int count = ::epoll_wait(poll_.get(), ready, 3, timeout);
    std::uint32_t got = 0;
    bool handBack = false;
    for (int i = 0; i < count; ++i) {
      const int which = ready[i].data.fd;
      if (which == fd_.get()) {
        got = ready[i].events;
        continue;
      }
      handBack |= which == handBack_.get();
      std::uint64_t value = 0;
      [[maybe_unused]] ssize_t n = ::read(which, &value, sizeof value);
    }
    lock.lock();
    if (stopping_) break;
    const Clock::time_point now = Clock::now();
    if (handBack) OnHandBackDue(now);
    OnDriverReady(got, now);
    ExpireTimers(now);
    CheckDrained();
  }
  if (armed_ != 0) {
    ::epoll_ctl(poll_.get(), EPOLL_CTL_DEL, fd_.get(), nullptr);
    armed_ = 0;
  }
}

void SerialDevice::OnDriverReady(std::uint32_t got, Clock::time_point now) {
  if (got & (POLLIN | POLLHUP | POLLERR)) PumpInput(now);
  if (got & (POLLOUT | POLLHUP | POLLERR)) {
    const std::uint64_t before = written_;
    PumpOutput(now);
    // A pseudo-terminal whose output is stopped (XOFF) reports room yet
    // takes nothing: look again a little later instead of spinning.
    if (written_ == before && !dead_ && (OutputWaiting() || txChar_)) {
      outputStall_ = now + std::chrono::milliseconds(10);
    }
  }
  if ((got & (POLLHUP | POLLERR)) && !dead_ && WantsInput()) {
    // Input wanted, yet the driver neither gave data nor an error.
    MarkDead(EIO);
  }
}

void SerialDevice::ExpireTimers(Clock::time_point now) {
  // A read or write whose time is up ends successfully with what it moved.
  while (!reads_.empty()) {
    std::optional<Clock::time_point> deadline = reads_.front().NextDeadline();
    if (!deadline || *deadline > now) break;
    FinishRead(0);
    ServeReads(now);
  }
  while (OutputWaiting()) {
    const PendingWrite& write = writes_.front();
    if (!write.deadline || *write.deadline > now) break;
    FinishWrite(0);
    ServeWrites(now);
  }
}

}  // namespace cport::comm::posix
