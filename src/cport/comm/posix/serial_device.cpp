#include "cport/comm/posix/serial_device.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cport/comm/posix/terminal.h"
#include "cport/comm/posix/terminal_class.h"

namespace cport::comm::posix {

struct SerialDevice::Private {};

namespace {

constexpr std::uint32_t kAllEvents = kEvRxChar | kEvRxFlag | kEvTxEmpty |
                                     kEvCts | kEvDsr | kEvRlsd | kEvBreak |
                                     kEvErr | kEvRing | kEvPErr | kEvRx80Full;
constexpr std::uint32_t kLineEvents = kEvCts | kEvDsr | kEvRlsd | kEvRing;
constexpr std::uint32_t kPurgeAll =
    kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear;
constexpr std::uint32_t kMaxQueue = 16u << 20;

std::uint32_t Errno() { return static_cast<std::uint32_t>(errno); }

// Opens only a character device that is a terminal, and opens nothing
// before its numbers say so. Anything else is "not found": the name space
// holds serial ports and nothing else.
int OpenTerminal(const std::string& path, std::uint32_t access,
                 std::uint32_t* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    *error = Errno();
    return -1;
  }
  if (!S_ISCHR(st.st_mode) || !IsTerminalDevice(st.st_rdev)) {
    *error = kErrorFileNotFound;
    return -1;
  }
  int mode = O_RDWR;
  if ((access & (kGenericRead | kGenericWrite)) == kGenericRead)
    mode = O_RDONLY;
  if ((access & (kGenericRead | kGenericWrite)) == kGenericWrite)
    mode = O_WRONLY;
  const int fd = ::open(path.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = Errno();
    return -1;
  }
  // The same device that was checked, not one swapped in since.
  const dev_t checked = st.st_rdev;
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != checked ||
      !::isatty(fd)) {
    ::close(fd);
    *error = kErrorFileNotFound;
    return -1;
  }
  return fd;
}

}  // namespace

std::shared_ptr<SerialDevice> SerialDevice::Open(const std::string& path,
                                                 std::uint32_t access,
                                                 bool exclusive,
                                                 std::uint32_t* error) {
  UniqueFd fd(OpenTerminal(path, access, error));
  if (!fd.valid()) return nullptr;
  UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  UniqueFd handBack(
      ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  UniqueFd poll(::epoll_create1(EPOLL_CLOEXEC));
  auto watch = [&](const UniqueFd& what) {
    epoll_event interest{};
    interest.events = EPOLLIN;
    interest.data.fd = what.get();
    return ::epoll_ctl(poll.get(), EPOLL_CTL_ADD, what.get(), &interest) == 0;
  };
  if (!wake.valid() || !handBack.valid() || !poll.valid() || !watch(wake) ||
      !watch(handBack)) {
    *error = Errno();
    return nullptr;
  }
  auto device =
      std::make_shared<SerialDevice>(Private{}, std::move(fd), std::move(wake),
                                     std::move(handBack), std::move(poll));
  if (int e = device->claim_.Acquire(device->fd_.get(), exclusive)) {
    *error = static_cast<std::uint32_t>(e);
    return nullptr;
  }
  if (int e = terminal::MakeRaw(device->fd_.get())) {
    *error = static_cast<std::uint32_t>(e);
    return nullptr;
  }
  device->thread_ = std::thread([raw = device.get()] { raw->Run(); });
  return device;
}

SerialDevice::SerialDevice(Private, UniqueFd fd, UniqueFd wake,
                           UniqueFd handBack, UniqueFd poll)
    : KernelObject(ObjectKind::kDevice),
      fd_(std::move(fd)),
      wake_(std::move(wake)),
      handBack_(std::move(handBack)),
      poll_(std::move(poll)) {
  hasCounters_ = ReadLineCounters(fd_.get(), &counters_);
  eventCounters_ = counters_;
  std::uint32_t lines = 0;
  hasModemLines_ = ReadModemLines(fd_.get(), &lines) == 0;
  queuesOutput_ = !terminal::IsPseudoTerminal(fd_.get());
  dcb_.BaudRate = 9600;
  dcb_.ByteSize = 8;
  dcb_.Flags = kDcbBinary;
}

SerialDevice::~SerialDevice() {
  OnClose();
  claim_.Release();
}

void SerialDevice::OnClose() {
  {
    Lock lock(*this);
    if (closed_) return;
    closed_ = true;
    stopping_ = true;
    AbortAll(kErrorOperationAborted);
  }
  Wake();
  lineWatch_.Stop();
  if (thread_.joinable()) thread_.join();
  claim_.Release();
}

void SerialDevice::Lock::UnlockAndSignal() {
  // Two lists take turns, so that neither allocates once it has grown.
  thread_local PendingSignals tSignals;
  tSignals.swap(device_.signals_);
  ++device_.signalling_;
  held_.unlock();
  // The events are set before the count drops, and their sleepers woken
  // after: a woken thread that issues its next operation at once finds the
  // count down and does not wait for it.
  Wakeups wakeups;
  for (const auto& event : tSignals) event->Set(wakeups);
  tSignals.clear();
  if (--device_.signalling_ == 0) device_.signalling_.notify_all();
}

void SerialDevice::Lock::SignalNow() {
  for (const auto& event : device_.signals_) event->Set();
  device_.signals_.clear();
}

// ---------------------------------------------------------------------------
// Settings.

std::uint32_t SerialDevice::CheckOpen() const {
  if (closed_) return kErrorInvalidHandle;
  return static_cast<std::uint32_t>(dead_);
}

std::uint32_t SerialDevice::Setup(std::uint32_t inQueue,
                                  std::uint32_t outQueue) {
  Lock lock(*this);
  if (std::uint32_t error = CheckOpen()) return error;
  if (inQueue > kMaxQueue || outQueue > kMaxQueue)
    return kErrorInvalidParameter;
  // Data already held is kept even when the new size is smaller: input stops
  // being taken from the driver until the queue has drained.
  if (inQueue != 0) inQueue_ = inQueue;
  if (outQueue != 0) outQueue_ = outQueue;
  UpdateInputHold();
  Wake();
  return 0;
}

std::uint32_t SerialDevice::SetState(const Dcb& dcb) {
  Lock lock(*this);
  if (std::uint32_t error = CheckOpen()) return error;
  if (int error = terminal::CheckDcb(dcb))
    return static_cast<std::uint32_t>(error);
  if (int error = terminal::ApplyDcb(fd_.get(), dcb)) {
    return static_cast<std::uint32_t>(error);
  }
  // DTR and RTS levels. A device without modem lines (a pseudo-terminal)
  // has no level to lose, so only a real failure counts.
  const std::uint32_t dtr =
      (dcb.Flags & kDcbDtrControlMask) >> kDcbDtrControlShift;
  const std::uint32_t rts =
      (dcb.Flags & kDcbRtsControlMask) >> kDcbRtsControlShift;
  int set = 0, clear = 0;
  (dtr == kDtrControlEnable ? set : clear) |= TIOCM_DTR;
  (rts == kRtsControlDisable ? clear : set) |= TIOCM_RTS;
  if (hasModemLines_ && (::ioctl(fd_.get(), TIOCMBIS, &set) != 0 ||
                         ::ioctl(fd_.get(), TIOCMBIC, &clear) != 0)) {
    return Errno();
  }
  dcb_ = dcb;
  InputOptions options;
  options.checkParity = (dcb.Flags & kDcbParity) != 0;
  options.replaceErrors = (dcb.Flags & kDcbErrorChar) != 0;
  options.errorChar = static_cast<std::uint8_t>(dcb.ErrorChar);
  options.discardNull = (dcb.Flags & kDcbNull) != 0;
  options.eventChar = static_cast<std::uint8_t>(dcb.EvtChar);
  filter_.SetOptions(options);
  UpdateInputHold();
  Wake();
  return 0;
}

std::uint32_t SerialDevice::SetTimeouts(const CommTimeouts& timeouts) {
  Lock lock(*this);
  if (std::uint32_t error = CheckOpen()) return error;
  timeouts_ = timeouts;
  return 0;
}

std::uint32_t SerialDevice::SetMask(std::uint32_t mask) {
  Lock lock(*this);
  if (std::uint32_t error = CheckOpen()) return error;
  if ((mask & ~kAllEvents) != 0) return kErrorInvalidParameter;
  mask_ = mask;
  history_ = 0;
  if (wait_) {
    *wait_->mask = 0;
    wait_->done.Finish(0, 0);
    wait_.reset();
    NotifyEnded();
  }
  if ((mask & kLineEvents) != 0 && hasModemLines_ && !lineWatch_.Running()) {
    lineWatch_.Start(fd_.get(),
                     [this](std::uint32_t events) { OnLineChange(events); });
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Overlapped operations.

template <class Issue>
std::uint32_t SerialDevice::Overlap(Overlapped* ov, std::uint32_t* count,
                                    Issue issue) {
  if (count != nullptr) *count = 0;
  if (ov != nullptr) {
    Lock lock(*this);
    if (closed_) return kErrorInvalidHandle;
    std::shared_ptr<Event> event;
    if (ov->hEvent != 0) {
      event = LookupAs<Event>(ov->hEvent);
      if (!event) return kErrorInvalidHandle;
    }
    // The record may be one whose last operation was seen ended before its
    // event was set: that set must land before this operation clears it.
    for (int n; (n = signalling_.load()) != 0;) signalling_.wait(n);
    Event* const signal = event.get();
    std::uint32_t status =
        issue(Completion(ov, std::move(event), &signals_), lock);
    // Started, and perhaps ended meanwhile: the record tells.
    if (status == kErrorIoPending && RecordStatus(*ov) != kStatusPending)
      status = 0;
    // Going on in the background: the event is cleared, before the lock is
    // released and anything can end the operation.
    if (status == kErrorIoPending && signal != nullptr) signal->Reset();
    // Finished at once: the record holds the outcome.
    if (status == 0) {
      status = static_cast<std::uint32_t>(ov->Internal);
      if (count != nullptr)
        *count = static_cast<std::uint32_t>(ov->InternalHigh);
    }
    return status;
  }
  // A call without a record waits for its own.
  Overlapped own{};
  Lock lock(*this);
  if (closed_) return kErrorInvalidHandle;
  std::uint32_t status = issue(Completion(&own, nullptr, &signals_), lock);
  if (status == kErrorIoPending || status == 0) {
    lock.SignalNow();
    ReclaimInput();
    AwaitEnd(lock, own);
    status = static_cast<std::uint32_t>(own.Internal);
  }
  if (count != nullptr) *count = static_cast<std::uint32_t>(own.InternalHigh);
  return status;
}

std::uint32_t SerialDevice::Read(void* buffer, std::uint32_t count,
                                 std::uint32_t* read, Overlapped* ov) {
  return Overlap(ov, read, [&](Completion done, Lock&) -> std::uint32_t {
    const Clock::time_point now = Clock::now();
    // What the driver holds more is only needed when the queue falls short.
    if (!dead_ && InputCount() < count) PumpInput(now);
    // What is already held is delivered even after a hang-up.
    if (dead_ && InputCount() == 0) return static_cast<std::uint32_t>(dead_);
    done.Start();
    reads_.emplace_back(std::move(done), static_cast<std::uint8_t*>(buffer),
                        count, ReadPolicy::From(timeouts_, count));
    const bool first = reads_.size() == 1;
    ServeReads(now);
    if (first && !reads_.empty() && dead_) FinishRead(0);
    if (first && reads_.empty()) return 0;
    reads_.back().done.WatchInputOf(weak_from_this());
    Wake();
    return kErrorIoPending;
  });
}

std::uint32_t SerialDevice::Write(const void* buffer, std::uint32_t count,
                                  std::uint32_t* written, Overlapped* ov) {
  return Overlap(ov, written, [&](Completion done, Lock& lock) {
    return IssueWrite(std::move(done), static_cast<const std::uint8_t*>(buffer),
                      count, lock);
  });
}

std::uint32_t SerialDevice::WaitEvent(std::uint32_t* mask, Overlapped* ov) {
  return Overlap(ov, nullptr, [&](Completion done, Lock&) -> std::uint32_t {
    if (dead_) return static_cast<std::uint32_t>(dead_);
    if (mask_ == 0 || wait_ || mask == nullptr) return kErrorInvalidParameter;
    done.Start();
    if (history_ != 0) {
      *mask = history_;
      history_ = 0;
      done.Finish(0, 0);
      return 0;
    }
    done.WatchInputOf(weak_from_this());
    wait_.emplace(PendingWait{std::move(done), mask});
    return kErrorIoPending;
  });
}

void SerialDevice::AwaitEnd(Lock& lock, const Overlapped& ov) {
  ++endWaiters_;
  finished_.wait(lock.Held(), [&] { return ov.Internal != kStatusPending; });
  --endWaiters_;
}

std::uint32_t SerialDevice::Result(Overlapped* ov, std::uint32_t* transferred,
                                   bool wait) {
  Lock lock(*this);
  if (wait) {
    lock.SignalNow();
    if (ov->Internal == kStatusPending) ReclaimInput();
    AwaitEnd(lock, *ov);
  }
  if (ov->Internal == kStatusPending) return kErrorIoIncomplete;
  if (transferred != nullptr) {
    *transferred = static_cast<std::uint32_t>(ov->InternalHigh);
  }
  return static_cast<std::uint32_t>(ov->Internal);
}

// ---------------------------------------------------------------------------
// Status and line control.

std::uint32_t SerialDevice::ClearError(std::uint32_t* errors, ComStat* stat) {
  Lock lock(*this);
  if (std::uint32_t error = CheckOpen()) return error;
  // Input still in the driver is taken first (it may carry line errors);
  // most often there is none, and asking costs less than a read.
  int held = DriverInput();
  if (held > 0) {
    PumpInput(Clock::now());
    held = DriverInput();
  }
  if (errors != nullptr) *errors = LineErrors();
  if (stat == nullptr) return 0;
  *stat = ComStat{};
  const int queued = DriverOutput();
  std::uint64_t pending = txChar_ ? 1 : 0;
  for (const PendingWrite& w : writes_) pending += w.size - w.sent;
  if (sending_ != nullptr) pending += sending_->size - sending_->sent;
  stat->cbInQue = static_cast<std::uint32_t>(InputCount() + held);
  stat->cbOutQue = static_cast<std::uint32_t>(pending + queued);
  if (outputStopped_) stat->Flags |= kComStatXoffHold;
  if (txChar_) stat->Flags |= kComStatTxim;
  std::uint32_t lines = 0;
  if ((dcb_.Flags & kDcbOutxCtsFlow) != 0 && hasModemLines_ &&
      ReadModemLines(fd_.get(), &lines) == 0 && (lines & kMsCtsOn) == 0 &&
      stat->cbOutQue > 0) {
    stat->Flags |= kComStatCtsHold;
  }
  return 0;
}

std::uint32_t SerialDevice::ModemStatus(std::uint32_t* status) {
  Lock lock(*this);
  if (std::uint32_t error = CheckOpen()) return error;
  *status = 0;
  // A device without modem lines has every line off.
  if (!hasModemLines_) return 0;
  return static_cast<std::uint32_t>(ReadModemLines(fd_.get(), status));
}

std::uint32_t SerialDevice::Escape(std::uint32_t function) {
  Lock lock(*this);
  if (std::uint32_t error = CheckOpen()) return error;
  auto lines = [&](unsigned long request, int bits) -> std::uint32_t {
    return ::ioctl(fd_.get(), request, &bits) == 0 ? 0 : Errno();
  };
  switch (function) {
    case kSetXoff:
    case kSetXon: {
      const bool on = function == kSetXon;
      if (int error = terminal::SetOutputFlow(fd_.get(), on)) {
        return static_cast<std::uint32_t>(error);
      }
      outputStopped_ = !on;
      Wake();
      return 0;
    }
    case kSetRts:
      return lines(TIOCMBIS, TIOCM_RTS);
    case kClrRts:
      return lines(TIOCMBIC, TIOCM_RTS);
    case kSetDtr:
      return lines(TIOCMBIS, TIOCM_DTR);
    case kClrDtr:
      return lines(TIOCMBIC, TIOCM_DTR);
    case kSetBreak:
      return ::ioctl(fd_.get(), TIOCSBRK) == 0 ? 0 : Errno();
    case kClrBreak:
      return ::ioctl(fd_.get(), TIOCCBRK) == 0 ? 0 : Errno();
    default:
      return kErrorInvalidParameter;
  }
}

std::uint32_t SerialDevice::TransmitChar(std::uint8_t ch) {
  Lock lock(*this);
  if (std::uint32_t error = CheckOpen()) return error;
  // One character may wait for room at a time, as on Windows.
  if (txChar_) return kErrorAccessDenied;
  const ssize_t n = ::write(fd_.get(), &ch, 1);
  if (n == 1) return 0;
  if (n < 0 && errno != EAGAIN && errno != EINTR) {
    const int error = errno;
    MarkDead(error);
    return static_cast<std::uint32_t>(error);
  }
  txChar_ = ch;
  Wake();
  return 0;
}

std::uint32_t SerialDevice::Purge(std::uint32_t flags) {
  Lock lock(*this);
  if (closed_) return kErrorInvalidHandle;
  if ((flags & ~kPurgeAll) != 0) return kErrorInvalidParameter;
  if (flags & kPurgeTxAbort) {
    AbortWrites(kErrorOperationAborted);
  }
  if (flags & kPurgeRxAbort) {
    while (!reads_.empty()) FinishRead(kErrorOperationAborted);
  }
  const bool clearIn = (flags & kPurgeRxClear) != 0;
  const bool clearOut = (flags & kPurgeTxClear) != 0;
  if (clearOut) txChar_.reset();
  // A write ends once the driver has taken its bytes, and its caller is told
  // they were written: the driver's output queue holds bytes of writes that
  // have ended. They get the time the line needs to send them, and only what
  // a stalled line still holds after it is discarded. A pseudo-terminal
  // queues no output: what it holds is the far end's input already, and
  // flushing would discard bytes the far end was sent. The wait lets the
  // lock go, so the input is cleared after it, together with the driver's.
  if (clearOut && queuesOutput_ && !dead_) DrainOutput(lock);
  if (closed_) return kErrorInvalidHandle;
  if (clearIn) {
    input_.clear();
    inputHead_ = 0;
    filter_.Reset();
    wasAbove80_ = false;
    UpdateInputHold();
  }
  // A device that has gone away fails the purge, as a removed device does on
  // Windows; what was pending has been aborted all the same, so the port
  // still closes.
  if (dead_) return static_cast<std::uint32_t>(dead_);
  if (int error =
          terminal::Flush(fd_.get(), clearIn, clearOut && queuesOutput_)) {
    return static_cast<std::uint32_t>(error);
  }
  Wake();
  return 0;
}

// ---------------------------------------------------------------------------
// Endings.

void SerialDevice::Raise(std::uint32_t events) {
  events &= mask_;
  if (events == 0) return;
  if (wait_) {
    *wait_->mask = events;
    wait_->done.Finish(0, 0);
    wait_.reset();
    NotifyEnded();
  } else {
    history_ |= events;
  }
}

void SerialDevice::FinishRead(std::uint32_t status) {
  PendingRead& read = reads_.front();
  // A read that got bytes before the device went away keeps them.
  if (status != 0 && status != kErrorOperationAborted && read.got > 0)
    status = 0;
  read.done.Finish(status, read.got);
  reads_.pop_front();
  NotifyEnded();
}

void SerialDevice::AbortAll(std::uint32_t status) {
  while (!reads_.empty()) FinishRead(status);
  AbortWrites(status);
  if (wait_) {
    *wait_->mask = 0;
    wait_->done.Finish(status, 0);
    wait_.reset();
    NotifyEnded();
  }
}

void SerialDevice::MarkDead(int error) {
  if (dead_) return;
  dead_ = error;
  AbortAll(static_cast<std::uint32_t>(error));
}

int SerialDevice::DriverInput() const {
  int held = 0;
  return ::ioctl(fd_.get(), FIONREAD, &held) == 0 ? std::max(held, 0) : 0;
}

int SerialDevice::DriverOutput() const {
  if (!queuesOutput_) return 0;
  int queued = 0;
  return ::ioctl(fd_.get(), TIOCOUTQ, &queued) == 0 ? std::max(queued, 0) : 0;
}

std::uint32_t SerialDevice::LineErrors() {
  std::uint32_t errors = errors_;
  errors_ = 0;
  LineCounters now{};
  if (hasCounters_ && ReadLineCounters(fd_.get(), &now)) {
    errors |= ErrorsBetween(counters_, now);
    counters_ = now;
  }
  return errors;
}

void SerialDevice::OnLineChange(std::uint32_t events) {
  Lock lock(*this);
  if (!closed_) Raise(events);
}

}  // namespace cport::comm::posix
