// The updater's own errors: the device did not get all it was sent, or
// another update on the machine keeps this one from starting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cport/errors.h"
#include "cport/fw/exception.h"

namespace dov {

// A write that transferred fewer bytes than asked (the driver's write
// timeout ran out): the device holds an incomplete program, so the update
// stops here. The message says how many of how many bytes went out.
class EShortWrite : public cport::fw::Exception {
 public:
  EShortWrite(std::int32_t written, std::int32_t requested);

  std::int32_t Written() const { return written_; }
  std::int32_t Requested() const { return requested_; }

 private:
  std::int32_t written_;
  std::int32_t requested_;
};

// An update ended on request at one of its pauses (Stop), with nothing
// half-written: "interrupted after N bytes", N being what the port took.
class EUpdateStopped : public cport::fw::Exception {
 public:
  explicit EUpdateStopped(std::size_t bytes);
};

// The last word on an update that ended early for `why` ("interrupted by
// SIGTERM"): with the port not yet opened, that nothing was sent; else that
// the device holds a partial image and must be `redone` ("flashed")
// again.
std::string UnfinishedUpdateMessage(const std::string& why, bool opened,
                                    const std::string& redone);

// Another update holds what this one needs: the machine's streaming lock
// (it streams while this one would reset the devices) or the port. It is
// the port's own error for a busy port (kErrorAccessDenied), so a dialog
// shows the box it shows for one; Reason says what holds it, for a report.
class EUpdateBusy : public cport::EComPort {
 public:
  explicit EUpdateBusy(std::string reason);

  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

}  // namespace dov
