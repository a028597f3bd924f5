/*
 * Plays the serial devices behind the comm API for tests, keeping every device and every recorded
 * call under one mutex, lock_. Each API call takes the lock and goes through Begin, which records
 * and numbers the call, applies the numbered fault or a named failure, and resolves the handle to
 * a Device before the call changes that device's state. Reads, writes and waits that cannot finish
 * at once are kept on the device as Ops that hold the caller's Overlapped. Test helpers finish
 * them later through Complete, which sets the real event. GetOverlappedResult waits on that event
 * with the lock released, so a helper on another thread can complete the operation meanwhile.
 */
#include "cport/comm/fake/fake_comm.h"

#include <algorithm>
#include <stdexcept>

namespace cport::comm {

// One pending operation: the caller's Overlapped, plus a read's buffer and count, a write's kept
// bytes and count, or a wait's mask. The Overlapped, buffer and mask are the caller's and must
// stay valid until Complete runs for the operation.
struct FakeComm::Op {
  Overlapped* ov = nullptr;
  std::uint8_t* readBuffer = nullptr;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> bytes;  // a pending write's data
  std::uint32_t* mask = nullptr;    // a pending WaitCommEvent's mask
};

// The state of one opened device. After a close it stays in devices_ with open false, so helpers
// that go through Require still reach it and Written still reports its bytes.
struct FakeComm::Device {
  std::u16string path;
  bool open = true;
  Dcb dcb{};
  CommTimeouts timeouts{};
  std::deque<std::uint8_t> input;
  std::vector<std::uint8_t> written;
  std::deque<Op> reads;
  std::deque<Op> writes;
  std::optional<Op> wait;
  std::uint32_t eventMask = 0;
  std::uint32_t latched = 0;  // events that occurred while no wait was armed
  std::uint32_t modem = 0;
  std::uint32_t errors = 0;
  std::uint32_t statFlags = 0;
  // Reported as cbOutQue. Only SetComStat sets it and a PurgeComm TX clear zeroes it; writes leave
  // it unchanged.
  std::uint32_t outQueue = 0;
  WriteMode writeMode = WriteMode::kComplete;
  std::uint32_t shortCount = 0;

  // Reads return at once with what is queued (MAXDWORD interval, no totals).
  bool ReadsReturnAtOnce() const {
    return timeouts.ReadIntervalTimeout == 0xFFFFFFFFu &&
           timeouts.ReadTotalTimeoutMultiplier == 0 &&
           timeouts.ReadTotalTimeoutConstant == 0;
  }
  // Moves up to `count` bytes from the front of the input queue into `buffer` and returns how many
  // it moved. With 4 bytes queued, a count of 10 copies 4 and returns 4; with the queue empty it
  // returns 0.
  std::uint32_t Take(std::uint8_t* buffer, std::uint32_t count) {
    const auto n =
        static_cast<std::uint32_t>(std::min<std::size_t>(count, input.size()));
    std::copy_n(input.begin(), n, buffer);
    input.erase(input.begin(), input.begin() + n);
    return n;
  }
};

namespace {

// Device handles live far above the values of event and thread handles.
constexpr Handle kFirstDeviceHandle = 0x7D000000;

// What a driver accepts, as the real backends check it.
constexpr std::uint32_t kAllEvents = kEvRxChar | kEvRxFlag | kEvTxEmpty |
                                     kEvCts | kEvDsr | kEvRlsd | kEvBreak |
                                     kEvErr | kEvRing | kEvPErr | kEvRx80Full;
// The only purge flags PurgeComm accepts; any other bit is refused.
constexpr std::uint32_t kAllPurges =
    kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear;

// Only these eight codes are accepted. EscapeCommFunction records them but changes no line state,
// so the modem bits stay as a test set them.
bool IsEscapeCode(std::uint32_t func) {
  switch (func) {
    case kSetXoff:
    case kSetXon:
    case kSetRts:
    case kClrRts:
    case kSetDtr:
    case kClrDtr:
    case kSetBreak:
    case kClrBreak:
      return true;
    default:
      return false;
  }
}

// A failed call's outcome: false with `error` for GetLastError.
bool Refuse(FakeComm& fake, std::uint32_t error) {
  fake.SetLastError(error);
  return false;
}

// Numeric arguments are widened to 64 bits, in the order the header lists them for each call.
FakeCall MakeCall(std::string name, Handle h,
                  std::vector<std::uint64_t> args = {}) {
  FakeCall call;
  call.name = std::move(name);
  call.handle = h;
  call.args = std::move(args);
  return call;
}

// Accepts "\\.\", then "COM" in any case, then one or more decimal digits, the first of which is
// not '0'. "\\.\com12" passes, while "\\.\COM0" and "\\.\COM" fail; the length check guarantees at
// least one digit.
bool IsComPath(std::u16string_view path) {
  // Device names are not case-sensitive.
  constexpr std::u16string_view kPrefix = u"\\\\.\\";
  if (path.size() <= kPrefix.size() + 3 ||
      path.substr(0, kPrefix.size()) != kPrefix)
    return false;
  const std::u16string_view com = path.substr(kPrefix.size(), 3);
  const std::u16string_view digits = path.substr(kPrefix.size() + 3);
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; };
  return upper(com[0]) == u'C' && upper(com[1]) == u'O' &&
         upper(com[2]) == u'M' && digits[0] != u'0' &&
         std::all_of(digits.begin(), digits.end(),
                     [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// Handles start at kFirstDeviceHandle and step by 4 on each open, and they are never reused.
FakeComm::FakeComm() : next_(kFirstDeviceHandle) {}
FakeComm::~FakeComm() = default;

// --- Bookkeeping -------------------------------------------------------------

FakeComm::Device* FakeComm::Find(Handle h) {
  auto it = devices_.find(h);
  return it == devices_.end() ? nullptr : it->second.get();
}

const FakeComm::Device* FakeComm::Find(Handle h) const {
  auto it = devices_.find(h);
  return it == devices_.end() ? nullptr : it->second.get();
}

// Handle 0 stands for the most recently opened device. Only the test helpers resolve handles this
// way; the API calls look up exactly the handle they are given.
Handle FakeComm::Resolve(Handle h) const { return h != 0 ? h : last_; }

void FakeComm::Record(FakeCall call) { calls_.push_back(std::move(call)); }

// The call is recorded before its outcome is decided, so failed calls appear in Calls too. The
// numbered fault is checked first, then the first named failure that matches; a FailNext entry is
// erased once it has been used. Callers that pass a null `device` skip the handle lookup. A handle
// that is unknown or already closed fails with kErrorInvalidHandle.
bool FakeComm::Begin(FakeCall call, Device** device) {
  const std::string name = call.name;
  const Handle h = call.handle;
  Record(std::move(call));
  // counted_ is at least 1 after the increment, so a fault_.call of 0 never matches.
  if (++counted_ == fault_.call) {
    if (!fault_.shortCount) {
      faulted_ = name;
      SetLastError(fault_.error);
      return false;
    }
    // A transfer is cut short; any other call goes on as it is, unmet.
    if (name == "WriteFile" || name == "ReadFile") faulted_ = name;
  }
  auto failure = std::find_if(failures_.begin(), failures_.end(),
                              [&](const Failure& f) { return f.name == name; });
  if (failure != failures_.end()) {
    SetLastError(failure->error);
    if (!failure->always) failures_.erase(failure);
    return false;
  }
  if (device == nullptr) return true;
  *device = Find(h);
  if (*device == nullptr || !(*device)->open) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

// With ShortenCall(5, 3), a ReadFile that is call 5 and asks for 10 bytes gets a limit of 3. This
// works only if no other Begin has run since, because counted_ must still equal fault_.call.
std::uint32_t FakeComm::Limit(std::uint32_t count) const {
  // Called right after Begin: the call just counted is the one shortened.
  return counted_ == fault_.call && fault_.shortCount
             ? std::min(count, *fault_.shortCount)
             : count;
}

// Sets the status and byte count that GetOverlappedResult reads back, then signals the caller's
// event. It is called with lock_ held.
void FakeComm::Complete(Overlapped* ov, std::uint32_t status,
                        std::uint32_t count) {
  ov->Internal = status;
  ov->InternalHigh = count;
  NativeSync::SetEvent(ov->hEvent);
}

// Serves reads in issue order. The front read completes once the queue holds its whole count, or
// at once in return-at-once mode. Serving stops at the first read that cannot be served: with
// reads of 4 and 2 pending and 5 bytes queued, the first takes 4 and the second keeps waiting with
// 1 byte left.
void FakeComm::ServeReads(Device& d) {
  while (!d.reads.empty() &&
         (d.ReadsReturnAtOnce() || d.input.size() >= d.reads.front().count)) {
    Op op = d.reads.front();
    d.reads.pop_front();
    Complete(op.ov, kErrorSuccess, d.Take(op.readBuffer, op.count));
  }
}

// Hands every latched event to the armed wait in one go and clears the latch. Nothing happens when
// no wait is armed or no event is latched.
void FakeComm::ServeWait(Device& d) {
  if (!d.wait || d.latched == 0) return;
  *d.wait->mask = d.latched;
  d.latched = 0;
  Complete(d.wait->ov, kErrorSuccess, 0);
  d.wait.reset();
}

// Each chosen pending operation ends with kErrorOperationAborted and 0 bytes, and its event is
// set.
void FakeComm::AbortAll(Device& d, bool reads, bool writes, bool waits) {
  if (reads) {
    for (Op& op : d.reads) Complete(op.ov, kErrorOperationAborted, 0);
    d.reads.clear();
  }
  if (writes) {
    for (Op& op : d.writes) Complete(op.ov, kErrorOperationAborted, 0);
    d.writes.clear();
  }
  if (waits && d.wait) {
    Complete(d.wait->ov, kErrorOperationAborted, 0);
    d.wait.reset();
  }
}

// --- The calls ---------------------------------------------------------------

Handle FakeComm::CreateFileW(const std::u16string& path, std::uint32_t access,
                             std::uint32_t shareMode,
                             std::uint32_t creationDisposition,
                             std::uint32_t flags) {
  std::lock_guard guard(lock_);
  FakeCall call = MakeCall("CreateFileW", 0,
                           {access, shareMode, creationDisposition, flags});
  call.path = path;
  if (!Begin(std::move(call), nullptr)) return kInvalidHandle;
  // An entry in exists_ overrides the COM path rule in either direction, both for COM paths and
  // for other paths.
  auto known = exists_.find(path);
  if (known != exists_.end() ? !known->second : !IsComPath(path)) {
    SetLastError(kErrorFileNotFound);
    return kInvalidHandle;
  }
  // Exclusive: a device opens once at a time.
  for (const auto& [h, d] : devices_) {
    if (d->open && d->path == path) {
      SetLastError(kErrorAccessDenied);
      return kInvalidHandle;
    }
  }
  auto device = std::make_unique<Device>();
  device->path = path;
  // Line state set before the open is copied into the new device.
  device->modem = initialModem_;
  device->errors = initialErrors_;
  const Handle h = next_;
  next_ += 4;
  devices_.emplace(h, std::move(device));
  last_ = h;
  return h;
}

bool FakeComm::CloseHandle(Handle h) {
  {
    std::lock_guard guard(lock_);
    // Only device handles are recorded. Any other handle, such as an event or a thread, passes to
    // NativeSync.
    if (devices_.count(h) != 0) {
      Device* d = nullptr;
      const bool closed = Begin(MakeCall("CloseHandle", h), &d);
      // Closing a handle ends the operations still pending on it; a close
      // that reports a failure has released the device all the same.
      Device& device = *devices_.at(h);
      if (device.open) {
        AbortAll(device, true, true, true);
        device.open = false;
      }
      return closed;
    }
  }
  return NativeSync::CloseHandle(h);
}

bool FakeComm::SetupComm(Handle h, std::uint32_t inQueue,
                         std::uint32_t outQueue) {
  std::lock_guard guard(lock_);
  Device* d = nullptr;
  // The queue sizes are only recorded; the device keeps nothing of them.
  return Begin(MakeCall("SetupComm", h, {inQueue, outQueue}), &d);
}

bool FakeComm::SetCommState(Handle h, const Dcb& dcb) {
  std::lock_guard guard(lock_);
  FakeCall call = MakeCall("SetCommState", h);
  call.dcb = dcb;
  Device* d = nullptr;
  if (!Begin(std::move(call), &d)) return false;
  d->dcb = dcb;
  return true;
}

bool FakeComm::SetCommTimeouts(Handle h, const CommTimeouts& timeouts) {
  std::lock_guard guard(lock_);
  FakeCall call = MakeCall("SetCommTimeouts", h);
  call.timeouts = timeouts;
  Device* d = nullptr;
  if (!Begin(std::move(call), &d)) return false;
  d->timeouts = timeouts;
  return true;
}

bool FakeComm::SetCommMask(Handle h, std::uint32_t mask) {
  std::lock_guard guard(lock_);
  Device* d = nullptr;
  if (!Begin(MakeCall("SetCommMask", h, {mask}), &d)) return false;
  // Begin runs before this check, so an invalid mask is still recorded and counted, and it leaves
  // eventMask unchanged.
  if ((mask & ~kAllEvents) != 0) return Refuse(*this, kErrorInvalidParameter);
  d->eventMask = mask;
  // Events latched under the old mask are dropped.
  d->latched = 0;
  // A new mask ends a pending wait with no events.
  if (d->wait) {
    *d->wait->mask = 0;
    Complete(d->wait->ov, kErrorSuccess, 0);
    d->wait.reset();
  }
  return true;
}

bool FakeComm::WaitCommEvent(Handle h, std::uint32_t* mask, Overlapped* ov) {
  std::lock_guard guard(lock_);
  Device* d = nullptr;
  if (!Begin(MakeCall("WaitCommEvent", h), &d)) return false;
  // One wait at a time, and only for events asked for.
  if (d->wait || d->eventMask == 0 || mask == nullptr)
    return Refuse(*this, kErrorInvalidParameter);
  d->wait = Op{ov, nullptr, 0, {}, mask};
  // The record is set to read as pending and its event reset before any latched events are served.
  // ServeWait then sets the event again, and the call returns true with the mask already written.
  ov->Internal = kStatusPending;
  ov->InternalHigh = 0;
  NativeSync::ResetEvent(ov->hEvent);
  if (d->latched != 0) {
    ServeWait(*d);
    return true;
  }
  SetLastError(kErrorIoPending);
  return false;
}

bool FakeComm::ClearCommError(Handle h, std::uint32_t* errors, ComStat* stat) {
  std::lock_guard guard(lock_);
  Device* d = nullptr;
  if (!Begin(MakeCall("ClearCommError", h), &d)) return false;
  // Line errors are cleared once they are read. cbInQue comes from the real input queue, not from
  // SetComStat.
  if (errors != nullptr) *errors = d->errors;
  d->errors = 0;
  if (stat != nullptr) {
    stat->Flags = d->statFlags;
    stat->cbInQue = static_cast<std::uint32_t>(d->input.size());
    stat->cbOutQue = d->outQueue;
  }
  return true;
}

bool FakeComm::GetCommModemStatus(Handle h, std::uint32_t* status) {
  std::lock_guard guard(lock_);
  Device* d = nullptr;
  if (!Begin(MakeCall("GetCommModemStatus", h), &d)) return false;
  *status = d->modem;
  return true;
}

bool FakeComm::EscapeCommFunction(Handle h, std::uint32_t func) {
  std::lock_guard guard(lock_);
  Device* d = nullptr;
  if (!Begin(MakeCall("EscapeCommFunction", h, {func}), &d)) return false;
  return IsEscapeCode(func) || Refuse(*this, kErrorInvalidParameter);
}

bool FakeComm::TransmitCommChar(Handle h, char ch) {
  std::lock_guard guard(lock_);
  Device* d = nullptr;
  const auto byte = static_cast<std::uint8_t>(ch);
  if (!Begin(MakeCall("TransmitCommChar", h, {byte}), &d)) return false;
  // The byte goes straight to written, ahead of any pending write: pending writes add their bytes
  // only when they complete.
  d->written.push_back(byte);
  return true;
}

bool FakeComm::PurgeComm(Handle h, std::uint32_t flags) {
  std::lock_guard guard(lock_);
  Device* d = nullptr;
  if (!Begin(MakeCall("PurgeComm", h, {flags}), &d)) return false;
  if ((flags & ~kAllPurges) != 0) return Refuse(*this, kErrorInvalidParameter);
  // Waits are never aborted here. The abort flags end pending transfers, and the clear flags empty
  // the input queue or zero outQueue.
  AbortAll(*d, (flags & kPurgeRxAbort) != 0, (flags & kPurgeTxAbort) != 0,
           false);
  if ((flags & kPurgeRxClear) != 0) d->input.clear();
  if ((flags & kPurgeTxClear) != 0) d->outQueue = 0;
  return true;
}

bool FakeComm::WriteFile(Handle h, const void* buffer, std::uint32_t count,
                         std::uint32_t* written, Overlapped* ov) {
  std::lock_guard guard(lock_);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  FakeCall call = MakeCall("WriteFile", h, {count});
  // The call record keeps every byte the caller passed, even when the transfer is shortened.
  call.bytes.assign(bytes, bytes + count);
  *written = 0;
  // As kernel32 does before it calls the driver: a write refused at once
  // leaves its record reading as pending, and no event is set for it.
  ov->Internal = kStatusPending;
  ov->InternalHigh = 0;
  Device* d = nullptr;
  if (!Begin(call, &d)) return false;
  const std::uint32_t limit = Limit(count);
  NativeSync::ResetEvent(ov->hEvent);
  if (d->writeMode == WriteMode::kPending) {
    // Only the first `limit` bytes are kept; they reach written only when CompleteWrites runs.
    call.bytes.resize(limit);
    d->writes.push_back(Op{ov, nullptr, limit, std::move(call.bytes), nullptr});
    SetLastError(kErrorIoPending);
    return false;
  }
  // In short mode, a 10-byte write with shortCount 4 takes 4 bytes and still succeeds, as a write
  // timeout would end it.
  const std::uint32_t n = d->writeMode == WriteMode::kShort
                              ? std::min(limit, d->shortCount)
                              : limit;
  d->written.insert(d->written.end(), bytes, bytes + n);
  *written = n;
  Complete(ov, kErrorSuccess, n);
  return true;
}

bool FakeComm::ReadFile(Handle h, void* buffer, std::uint32_t count,
                        std::uint32_t* read, Overlapped* ov) {
  std::lock_guard guard(lock_);
  *read = 0;
  ov->Internal = kStatusPending;
  ov->InternalHigh = 0;
  Device* d = nullptr;
  if (!Begin(MakeCall("ReadFile", h, {count}), &d)) return false;
  count = Limit(count);
  NativeSync::ResetEvent(ov->hEvent);
  auto* target = static_cast<std::uint8_t*>(buffer);
  // With normal timeouts, a read of 8 with 3 bytes queued stays pending until Receive,
  // CompleteReads or ExpireTimeouts serves it.
  if (d->ReadsReturnAtOnce() || d->input.size() >= count) {
    *read = d->Take(target, count);
    Complete(ov, kErrorSuccess, *read);
    return true;
  }
  d->reads.push_back(Op{ov, target, count, {}, nullptr});
  SetLastError(kErrorIoPending);
  return false;
}

bool FakeComm::GetOverlappedResult(Handle h, Overlapped* ov,
                                   std::uint32_t* transferred, bool wait) {
  std::unique_lock guard(lock_);
  // The handle is not checked here; only the Overlapped's state decides the outcome.
  if (!Begin(MakeCall("GetOverlappedResult", h, {wait ? 1u : 0u}), nullptr))
    return false;
  if (ov->Internal == kStatusPending) {
    if (!wait) {
      SetLastError(kErrorIoIncomplete);
      return false;
    }
    // The lock is released during the wait so that a helper on another thread can complete the
    // operation; holding it would block that helper forever.
    guard.unlock();
    NativeSync::WaitForSingleObject(ov->hEvent, kInfinite);
    guard.lock();
  }
  *transferred = static_cast<std::uint32_t>(ov->InternalHigh);
  // A status other than success, such as kErrorOperationAborted, becomes the last error, and the
  // bytes moved are still reported through `transferred`.
  if (ov->Internal != kErrorSuccess) {
    SetLastError(static_cast<std::uint32_t>(ov->Internal));
    return false;
  }
  return true;
}

// --- The record --------------------------------------------------------------

std::vector<FakeCall> FakeComm::Calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

std::vector<FakeCall> FakeComm::Calls(std::string_view name) const {
  std::lock_guard guard(lock_);
  std::vector<FakeCall> result;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(result),
               [&](const FakeCall& c) { return c.name == name; });
  return result;
}

std::vector<std::string> FakeComm::CallNames() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> names;
  for (const FakeCall& c : calls_) names.push_back(c.name);
  return names;
}

std::vector<std::string> FakeComm::CallNames(
    std::initializer_list<std::string_view> only) const {
  std::lock_guard guard(lock_);
  std::vector<std::string> names;
  for (const FakeCall& c : calls_) {
    if (std::find(only.begin(), only.end(), c.name) != only.end())
      names.push_back(c.name);
  }
  return names;
}

void FakeComm::ClearCalls() {
  std::lock_guard guard(lock_);
  // counted_ is not reset, so call numbers keep running across a clear.
  calls_.clear();
}

// --- Failures ----------------------------------------------------------------

void FakeComm::FailNext(std::string_view name, std::uint32_t error) {
  std::lock_guard guard(lock_);
  failures_.push_back({std::string(name), error, false});
}

void FakeComm::FailAlways(std::string_view name, std::uint32_t error) {
  std::lock_guard guard(lock_);
  failures_.push_back({std::string(name), error, true});
}

void FakeComm::ClearFailures() {
  std::lock_guard guard(lock_);
  failures_.clear();
}

// --- Faults by call number ---------------------------------------------------

void FakeComm::FailCall(std::size_t n, std::uint32_t error) {
  std::lock_guard guard(lock_);
  // A new numbered fault replaces any earlier one. An empty shortCount means the call fails
  // instead of being shortened.
  fault_ = {n, error, std::nullopt};
  faulted_.clear();
}

void FakeComm::ShortenCall(std::size_t n, std::uint32_t count) {
  std::lock_guard guard(lock_);
  fault_ = {n, 0, count};
  faulted_.clear();
}

std::string FakeComm::FaultedCall() const {
  std::lock_guard guard(lock_);
  return faulted_;
}

void FakeComm::ClearFault() {
  std::lock_guard guard(lock_);
  // faulted_ is left as it is, so FaultedCall still names the call an earlier fault met.
  fault_ = {};
}

bool FakeComm::CountCall(std::string_view name) {
  std::lock_guard guard(lock_);
  // Handle 0 and no device lookup, so only a numbered fault or a named failure can make it return
  // false.
  return Begin(MakeCall(std::string(name), 0), nullptr);
}

// --- The devices -------------------------------------------------------------

namespace {

template <class D>
D& Require(D* device) {
  // An unknown handle throws, and so does handle 0 before the first open, because last_ is then 0.
  // A closed device is still found.
  if (device == nullptr) throw std::logic_error("FakeComm: no such device");
  return *device;
}

}  // namespace

void FakeComm::SetDeviceExists(std::u16string_view path, bool exists) {
  std::lock_guard guard(lock_);
  exists_[std::u16string(path)] = exists;
}

Handle FakeComm::LastHandle() const {
  std::lock_guard guard(lock_);
  return last_;
}

bool FakeComm::IsOpen(Handle h) const {
  std::lock_guard guard(lock_);
  const Device* d = Find(Resolve(h));
  return d != nullptr && d->open;
}

std::size_t FakeComm::OpenDevices() const {
  std::lock_guard guard(lock_);
  return static_cast<std::size_t>(
      std::count_if(devices_.begin(), devices_.end(),
                    [](const auto& entry) { return entry.second->open; }));
}

Dcb FakeComm::State(Handle h) const {
  std::lock_guard guard(lock_);
  return Require(Find(Resolve(h))).dcb;
}

CommTimeouts FakeComm::Timeouts(Handle h) const {
  std::lock_guard guard(lock_);
  return Require(Find(Resolve(h))).timeouts;
}

std::uint32_t FakeComm::EventMask(Handle h) const {
  std::lock_guard guard(lock_);
  return Require(Find(Resolve(h))).eventMask;
}

void FakeComm::Receive(std::string_view bytes, Handle h) {
  std::lock_guard guard(lock_);
  Device& d = Require(Find(Resolve(h)));
  d.input.insert(d.input.end(), bytes.begin(), bytes.end());
  // Pending reads take bytes before the event is raised. EV_RXCHAR is latched only when it is in
  // the mask and at least one byte arrived.
  ServeReads(d);
  if ((d.eventMask & kEvRxChar) != 0 && !bytes.empty()) {
    d.latched |= kEvRxChar;
    ServeWait(d);
  }
}

std::size_t FakeComm::InputQueued(Handle h) const {
  std::lock_guard guard(lock_);
  return Require(Find(Resolve(h))).input.size();
}

void FakeComm::CompleteReads(Handle h) {
  std::lock_guard guard(lock_);
  Device& d = Require(Find(Resolve(h)));
  // Every pending read completes successfully in issue order. An earlier read can take all the
  // bytes, leaving the later ones with 0.
  for (Op& op : d.reads)
    Complete(op.ov, kErrorSuccess, d.Take(op.readBuffer, op.count));
  d.reads.clear();
}

void FakeComm::ExpireTimeouts(Handle h) {
  std::lock_guard guard(lock_);
  Device& d = Require(Find(Resolve(h)));
  const CommTimeouts& t = d.timeouts;
  // Reads end only when a total read timeout is set and the device is not in return-at-once mode.
  if (!d.reads.empty() && !d.ReadsReturnAtOnce() &&
      (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0)) {
    for (Op& op : d.reads)
      Complete(op.ov, kErrorSuccess, d.Take(op.readBuffer, op.count));
    d.reads.clear();
  }
  // A stalled device has taken nothing of a pending write.
  if (t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0) {
    // These writes end with 0 bytes, and their kept bytes never reach written.
    for (Op& op : d.writes) Complete(op.ov, kErrorSuccess, 0);
    d.writes.clear();
  }
}

void FakeComm::SetWriteMode(WriteMode mode, std::uint32_t shortCount,
                            Handle h) {
  std::lock_guard guard(lock_);
  Device& d = Require(Find(Resolve(h)));
  // Affects only later WriteFile calls; writes already pending keep what they kept.
  d.writeMode = mode;
  d.shortCount = shortCount;
}

void FakeComm::CompleteWrites(Handle h) {
  std::lock_guard guard(lock_);
  Device& d = Require(Find(Resolve(h)));
  for (Op& op : d.writes) {
    // Each pending write's kept bytes are appended to written in issue order.
    d.written.insert(d.written.end(), op.bytes.begin(), op.bytes.end());
    Complete(op.ov, kErrorSuccess, op.count);
  }
  d.writes.clear();
}

std::size_t FakeComm::PendingWrites(Handle h) const {
  std::lock_guard guard(lock_);
  return Require(Find(Resolve(h))).writes.size();
}

std::vector<std::uint8_t> FakeComm::Written(Handle h) const {
  std::lock_guard guard(lock_);
  return Require(Find(Resolve(h))).written;
}

std::string FakeComm::WrittenText(Handle h) const {
  const std::vector<std::uint8_t> bytes = Written(h);
  return std::string(bytes.begin(), bytes.end());
}

void FakeComm::SetModemStatus(std::uint32_t bits, Handle h) {
  std::lock_guard guard(lock_);
  // Handle 0 sets the line state for the next open and also updates the last device, if it is
  // still open. An explicit handle updates that device even when it is closed, and leaves the
  // initial state alone.
  if (h == 0) initialModem_ = bits;
  if (Device* d = Find(Resolve(h)); d != nullptr && (h != 0 || d->open))
    d->modem = bits;
}

void FakeComm::SetLineErrors(std::uint32_t bits, Handle h) {
  std::lock_guard guard(lock_);
  // Same handle rules as SetModemStatus; these errors are cleared by the next ClearCommError.
  if (h == 0) initialErrors_ = bits;
  if (Device* d = Find(Resolve(h)); d != nullptr && (h != 0 || d->open))
    d->errors = bits;
}

void FakeComm::SetComStat(std::uint32_t flags, std::uint32_t outQueue,
                          Handle h) {
  std::lock_guard guard(lock_);
  Device& d = Require(Find(Resolve(h)));
  d.statFlags = flags;
  d.outQueue = outQueue;
}

void FakeComm::RaiseEvents(std::uint32_t bits, Handle h) {
  std::lock_guard guard(lock_);
  Device& d = Require(Find(Resolve(h)));
  // Bits outside the event mask are dropped, not kept for later.
  d.latched |= bits & d.eventMask;
  ServeWait(d);
}

bool FakeComm::WaitPending(Handle h) const {
  std::lock_guard guard(lock_);
  const Device* d = Find(Resolve(h));
  // Unlike the helpers that use Require, an unknown handle gives false here instead of throwing.
  return d != nullptr && d->wait.has_value();
}

}  // namespace cport::comm
