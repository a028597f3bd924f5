// The serial calls on Windows: kernel32 itself. The comm API's blocks have
// the Win32 layouts, so they are handed to the system as they are.
#include <windows.h>

#include <bit>
#include <cstddef>
#include <cstring>

#include "cport/comm/native_sync.h"
#include "cport/comm/win32/pending_writes.h"

namespace cport::comm {
namespace {

// Each field offset of Dcb is checked against DCB so that a Dcb copied byte for byte into a DCB
// puts every value in the field of the same name. The bit fields can't be checked with offsetof,
// so DcbFlags checks them below.
static_assert(sizeof(Dcb) == sizeof(DCB));
static_assert(offsetof(Dcb, BaudRate) == offsetof(DCB, BaudRate));
static_assert(offsetof(Dcb, wReserved) == offsetof(DCB, wReserved));
static_assert(offsetof(Dcb, XonLim) == offsetof(DCB, XonLim));
static_assert(offsetof(Dcb, XoffLim) == offsetof(DCB, XoffLim));
static_assert(offsetof(Dcb, ByteSize) == offsetof(DCB, ByteSize));
static_assert(offsetof(Dcb, Parity) == offsetof(DCB, Parity));
static_assert(offsetof(Dcb, StopBits) == offsetof(DCB, StopBits));
static_assert(offsetof(Dcb, XonChar) == offsetof(DCB, XonChar));
static_assert(offsetof(Dcb, XoffChar) == offsetof(DCB, XoffChar));
static_assert(offsetof(Dcb, ErrorChar) == offsetof(DCB, ErrorChar));
static_assert(offsetof(Dcb, EofChar) == offsetof(DCB, EofChar));
static_assert(offsetof(Dcb, EvtChar) == offsetof(DCB, EvtChar));
static_assert(offsetof(Dcb, wReserved1) == offsetof(DCB, wReserved1));

// The bit fields of DCB sit where Dcb::Flags says.
constexpr std::uint32_t DcbFlags(void (*set)(DCB&)) {
  // The DCB is value-initialised, so after `set` only the bits of the chosen field are on.
  // bit_cast then reads the same bytes as a Dcb, and its Flags word shows exactly where that field
  // sits.
  DCB dcb{};
  set(dcb);
  return std::bit_cast<Dcb>(dcb).Flags;
}
static_assert(DcbFlags([](DCB& d) { d.fBinary = 1; }) == kDcbBinary);
static_assert(DcbFlags([](DCB& d) { d.fParity = 1; }) == kDcbParity);
static_assert(DcbFlags([](DCB& d) { d.fOutxCtsFlow = 1; }) == kDcbOutxCtsFlow);
static_assert(DcbFlags([](DCB& d) { d.fOutxDsrFlow = 1; }) == kDcbOutxDsrFlow);
// fDtrControl is two bits wide. Setting it to 3 turns on both bits, so the result must equal the
// whole mask rather than a single bit; fRtsControl is checked the same way.
static_assert(DcbFlags([](DCB& d) { d.fDtrControl = 3; }) ==
              kDcbDtrControlMask);
static_assert(DcbFlags([](DCB& d) { d.fDsrSensitivity = 1; }) ==
              kDcbDsrSensitivity);
static_assert(DcbFlags([](DCB& d) { d.fTXContinueOnXoff = 1; }) ==
              kDcbTxContinueOnXoff);
static_assert(DcbFlags([](DCB& d) { d.fOutX = 1; }) == kDcbOutX);
static_assert(DcbFlags([](DCB& d) { d.fInX = 1; }) == kDcbInX);
static_assert(DcbFlags([](DCB& d) { d.fErrorChar = 1; }) == kDcbErrorChar);
static_assert(DcbFlags([](DCB& d) { d.fNull = 1; }) == kDcbNull);
static_assert(DcbFlags([](DCB& d) { d.fRtsControl = 3; }) ==
              kDcbRtsControlMask);
static_assert(DcbFlags([](DCB& d) { d.fAbortOnError = 1; }) ==
              kDcbAbortOnError);

// These checks let SetCommTimeouts copy the caller's CommTimeouts straight into a COMMTIMEOUTS.
static_assert(sizeof(CommTimeouts) == sizeof(COMMTIMEOUTS));
static_assert(offsetof(CommTimeouts, ReadIntervalTimeout) ==
              offsetof(COMMTIMEOUTS, ReadIntervalTimeout));
static_assert(offsetof(CommTimeouts, ReadTotalTimeoutMultiplier) ==
              offsetof(COMMTIMEOUTS, ReadTotalTimeoutMultiplier));
static_assert(offsetof(CommTimeouts, ReadTotalTimeoutConstant) ==
              offsetof(COMMTIMEOUTS, ReadTotalTimeoutConstant));
static_assert(offsetof(CommTimeouts, WriteTotalTimeoutMultiplier) ==
              offsetof(COMMTIMEOUTS, WriteTotalTimeoutMultiplier));
static_assert(offsetof(CommTimeouts, WriteTotalTimeoutConstant) ==
              offsetof(COMMTIMEOUTS, WriteTotalTimeoutConstant));

// The two counts are checked by offset and the hold and EOF bits through ComStatFlags. This is
// what lets ClearCommError hand the caller's ComStat to the system as a COMSTAT.
static_assert(sizeof(ComStat) == sizeof(COMSTAT));
static_assert(offsetof(ComStat, cbInQue) == offsetof(COMSTAT, cbInQue));
static_assert(offsetof(ComStat, cbOutQue) == offsetof(COMSTAT, cbOutQue));
constexpr std::uint32_t ComStatFlags(void (*set)(COMSTAT&)) {
  COMSTAT stat{};
  set(stat);
  return std::bit_cast<ComStat>(stat).Flags;
}
static_assert(ComStatFlags([](COMSTAT& s) { s.fCtsHold = 1; }) ==
              kComStatCtsHold);
static_assert(ComStatFlags([](COMSTAT& s) { s.fDsrHold = 1; }) ==
              kComStatDsrHold);
static_assert(ComStatFlags([](COMSTAT& s) { s.fRlsdHold = 1; }) ==
              kComStatRlsdHold);
static_assert(ComStatFlags([](COMSTAT& s) { s.fXoffHold = 1; }) ==
              kComStatXoffHold);
static_assert(ComStatFlags([](COMSTAT& s) { s.fXoffSent = 1; }) ==
              kComStatXoffSent);
static_assert(ComStatFlags([](COMSTAT& s) { s.fEof = 1; }) == kComStatEof);
static_assert(ComStatFlags([](COMSTAT& s) { s.fTxim = 1; }) == kComStatTxim);

// Ov reinterprets the caller's Overlapped as an OVERLAPPED, and the system writes into it after
// the call returns. Every field must therefore sit where the system expects it.
static_assert(sizeof(Overlapped) == sizeof(OVERLAPPED));
static_assert(offsetof(Overlapped, Internal) == offsetof(OVERLAPPED, Internal));
static_assert(offsetof(Overlapped, InternalHigh) ==
              offsetof(OVERLAPPED, InternalHigh));
static_assert(offsetof(Overlapped, Offset) == offsetof(OVERLAPPED, Offset));
static_assert(offsetof(Overlapped, OffsetHigh) ==
              offsetof(OVERLAPPED, OffsetHigh));
static_assert(offsetof(Overlapped, hEvent) == offsetof(OVERLAPPED, hEvent));

// Dw reinterprets a uint32_t pointer as a DWORD pointer, so the two must be the same size. The
// status and error constants are checked so that code compiled without <windows.h> compares
// against the same numbers.
static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
static_assert(kStatusPending == STATUS_PENDING);
static_assert(kErrorIoPending == ERROR_IO_PENDING);
static_assert(kErrorIoIncomplete == ERROR_IO_INCOMPLETE);
static_assert(kErrorOperationAborted == ERROR_OPERATION_ABORTED);
static_assert(kStillActive == STILL_ACTIVE);

// Turns the opaque Handle back into the native HANDLE it was made from.
HANDLE H(Handle h) { return reinterpret_cast<HANDLE>(h); }
// The system keeps writing into an overlapped record, its event mask and its
// counts after the call returns, so the caller's own storage is handed over.
OVERLAPPED* Ov(Overlapped* ov) { return reinterpret_cast<OVERLAPPED*>(ov); }
// The system writes through this pointer, sometimes after an overlapped call has returned, so it
// must point at the caller's storage.
DWORD* Dw(std::uint32_t* value) { return reinterpret_cast<DWORD*>(value); }

// Forwards each NativeSync call to the kernel32 function of the same name and turns the nonzero
// BOOL into bool. Overlapped writes left pending are recorded in writes_. That record is consulted
// by GetOverlappedResult and WaitForSingleObject and dropped by CloseHandle.
class Win32Comm final : public NativeSync {
 public:
  Handle CreateFileW(const std::u16string& path, std::uint32_t access,
                     std::uint32_t shareMode, std::uint32_t creationDisposition,
                     std::uint32_t flags) override {
    // wchar_t is 16 bits on Windows, so the u16string's buffer can be passed as a wide string. No
    // security attributes or template file are used.
    return reinterpret_cast<Handle>(
        ::CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), access,
                      shareMode, nullptr, creationDisposition, flags, nullptr));
  }
  bool SetupComm(Handle h, std::uint32_t inQueue,
                 std::uint32_t outQueue) override {
    return ::SetupComm(H(h), inQueue, outQueue) != 0;
  }
  bool SetCommState(Handle h, const Dcb& dcb) override {
    // Copies into a real DCB, whose size the static_asserts tie to Dcb, so the system reads an
    // object of its own type.
    DCB native;
    std::memcpy(&native, &dcb, sizeof native);
    return ::SetCommState(H(h), &native) != 0;
  }
  bool SetCommTimeouts(Handle h, const CommTimeouts& timeouts) override {
    COMMTIMEOUTS native;
    std::memcpy(&native, &timeouts, sizeof native);
    return ::SetCommTimeouts(H(h), &native) != 0;
  }
  bool SetCommMask(Handle h, std::uint32_t mask) override {
    return ::SetCommMask(H(h), mask) != 0;
  }
  bool WaitCommEvent(Handle h, std::uint32_t* mask, Overlapped* ov) override {
    return ::WaitCommEvent(H(h), Dw(mask), Ov(ov)) != 0;
  }
  bool ClearCommError(Handle h, std::uint32_t* errors, ComStat* stat) override {
    return ::ClearCommError(H(h), Dw(errors),
                            reinterpret_cast<COMSTAT*>(stat)) != 0;
  }
  bool GetCommModemStatus(Handle h, std::uint32_t* status) override {
    return ::GetCommModemStatus(H(h), Dw(status)) != 0;
  }
  bool EscapeCommFunction(Handle h, std::uint32_t func) override {
    return ::EscapeCommFunction(H(h), func) != 0;
  }
  bool TransmitCommChar(Handle h, char ch) override {
    return ::TransmitCommChar(H(h), ch) != 0;
  }
  bool PurgeComm(Handle h, std::uint32_t flags) override {
    return ::PurgeComm(H(h), flags) != 0;
  }
  bool WriteFile(Handle h, const void* buffer, std::uint32_t count,
                 std::uint32_t* written, Overlapped* ov) override {
    // A write that completes at once returns true. A write left pending on an overlapped record is
    // registered with its handle and byte count. The last error is then set again, so the caller
    // still reads ERROR_IO_PENDING whatever Issued did. Without a record nothing is registered.
    if (::WriteFile(H(h), buffer, count, Dw(written), Ov(ov))) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_IO_PENDING && ov != nullptr) {
      writes_.Issued(H(h), Ov(ov), count);
      ::SetLastError(error);
    }
    return false;
  }
  bool ReadFile(Handle h, void* buffer, std::uint32_t count,
                std::uint32_t* read, Overlapped* ov) override {
    return ::ReadFile(H(h), buffer, count, Dw(read), Ov(ov)) != 0;
  }
  bool GetOverlappedResult(Handle h, Overlapped* ov, std::uint32_t* transferred,
                           bool wait) override {
    // The last error is captured at once, before writes_ is consulted. If that record holds a
    // nonzero failure and the call failed, the stored failure replaces the call's error. If the
    // call succeeded, the stored failure is ignored and the original error is restored.
    const bool ok =
        ::GetOverlappedResult(H(h), Ov(ov), Dw(transferred), wait) != 0;
    const DWORD error = ::GetLastError();
    // A write cancelled here reports why, not the cancel; one that ended
    // whole before the cancel reached it has succeeded.
    if (const DWORD failure = writes_.Failure(Ov(ov)); failure != 0 && !ok) {
      ::SetLastError(failure);
      return false;
    }
    ::SetLastError(error);
    return ok;
  }
  std::uint32_t WaitForSingleObject(Handle h,
                                    std::uint32_t milliseconds) override {
    // Every wait goes through writes_, which gets the native handle and returns the wait result.
    return writes_.Wait(H(h), milliseconds);
  }
  bool CloseHandle(Handle h) override {
    // writes_ drops what it holds for this handle before the handle is closed.
    writes_.Forget(H(h));
    return NativeSync::CloseHandle(h);
  }

 private:
  PendingWrites writes_;
};

}  // namespace

// A function-local static: it is built on the first call, its construction is thread-safe under
// C++ rules, and every caller receives the same instance until program exit.
CommApi& PlatformApi() {
  static Win32Comm api;
  return api;
}

}  // namespace cport::comm
