/*
 * Builds the updater's error messages; EUpdateBusy carries the port's open-failed code with an
 * access-denied system error, so it is reported like a busy port.
 */
#include "updater/update_error.h"

#include <utility>

#include "cport/comm/comm_api.h"
#include "cport/fw/text.h"

namespace dov {

EShortWrite::EShortWrite(std::int32_t written, std::int32_t requested)
    : cport::fw::Exception(u"Write to the device cut short: " +
                           cport::fw::IntToStr(written) + u" of " +
                           cport::fw::IntToStr(requested) + u" bytes sent"),
      written_(written),
      requested_(requested) {}

EUpdateStopped::EUpdateStopped(std::size_t bytes)
    : cport::fw::Exception(
          u"interrupted after " +
          cport::fw::IntToStr(static_cast<std::int64_t>(bytes)) + u" bytes") {}

// Example: why "interrupted by SIGTERM", opened true, redone "flashed" gives "interrupted by
// SIGTERM: the device holds a partial image and must be flashed again".
std::string UnfinishedUpdateMessage(const std::string& why, bool opened,
                                    const std::string& redone) {
  return opened ? why + ": the device holds a partial image and must be " +
                      redone + " again"
                : why + " before the port was opened: nothing was sent";
}

EUpdateBusy::EUpdateBusy(std::string reason)
    : cport::EComPort(cport::CodeOf(cport::CE_OpenFailed),
                      static_cast<int>(cport::comm::kErrorAccessDenied)),
      reason_(std::move(reason)) {}

}  // namespace dov
