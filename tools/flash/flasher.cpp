#include "flasher.h"

#include <algorithm>
#include <exception>
#include <string>

#include "cport/comlink.h"
#include "cport/comm/comm_api.h"
#include "cport/errors.h"
#include "cport/fw/application.h"
#include "cport/fw/os_error.h"
#include "cport/fw/text.h"
#include "interruption.h"
#include "serial_ports.h"
#include "updater/device_port.h"
#include "updater/update_error.h"
#include "updater/update_procedure.h"
#include "waiting_port.h"

namespace dov::flash {
namespace {

// Follows the port: whether it opened, the device its name led to then, and
// how many bytes its writes took.
class TTransferWatch : public cport::TComLink {
 public:
  explicit TTransferWatch(unsigned port) {
    SetOnConn([this, port](cport::fw::TObject*, bool on) {
      if (on && !opened_) {
        device_ = ComDevicePath(port);
        if (onOpened_) onOpened_(device_);
      }
      opened_ = opened_ || on;
    });
    SetOnTxBuf(
        [this](cport::fw::TObject*, const std::uint8_t*, std::int32_t count) {
          sent_ += static_cast<std::size_t>(count);
        });
  }
  // Called once, when the port has opened, with the device it opened.
  void SetOnOpened(std::function<void(const std::string&)> onOpened) {
    onOpened_ = std::move(onOpened);
  }
  bool Opened() const { return opened_; }
  // The device opened; "" while the port has not opened.
  const std::string& Device() const { return device_; }
  std::size_t Sent() const { return sent_; }
  // A write cut short was counted in full when it completed.
  void Unsent(std::size_t count) { sent_ -= count; }

 private:
  bool opened_ = false;
  std::string device_;
  std::function<void(const std::string&)> onOpened_;
  std::size_t sent_ = 0;
};

std::string Message(std::exception_ptr error) {
  return cport::fw::ToUtf8(cport::fw::TApplication::ExceptionMessage(error));
}

// The system's error number a port error carries, 0 for any other error.
int SystemError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const cport::EComPort& port) {
    return std::max(port.WinCode(), 0);
  } catch (...) {
    return 0;
  }
}

}  // namespace

int ExitStatus(const TFlashOutcome& outcome) {
  return outcome.Code == kExitInterrupted ? kExitInterrupted + outcome.Signal
                                          : outcome.Code;
}

std::size_t UpdateBytes() {
  return std::char_traits<char16_t>::length(kBootCommand) + kFirmwareImageSize;
}

TFlashOutcome RunFlash(const TFlashJob& job, TFlashSeams seams) {
  TWaitingComPort port(job.WaitPortMs, seams.Ticks, seams.Idle);
  ConfigureDevicePort(port);
  // The received bytes are all this tool watches for: every other event
  // would only wake the port's thread (under Wine, start a new wait per
  // write for the transmit-empty report) to deliver nothing.
  port.SetEvents({cport::evRxChar});
  port.SetOnRxChar([&port, &seams](cport::fw::TObject*, std::int32_t count) {
    DropReceived(port, count, seams.Trace);
  });
  TTransferWatch watch(job.Port);
  port.RegisterLink(&watch);
  TFlashOutcome outcome;
  // A program that has the port open beside this one (a prober that takes
  // no lock) is named before the first byte goes out.
  watch.SetOnOpened([&outcome, &seams](const std::string& device) {
    outcome.Holders = PortHolders({device})[device];
    if (outcome.Holders.empty()) return;
    const std::string warning =
        outcome.PortName + " (" + device + ") is also open in " +
        HolderNames(outcome.Holders) +
        ": what it sends reaches the device in the middle of the update";
    outcome.Warnings.push_back(warning);
    if (seams.Warn) seams.Warn(warning);
  });

  TUpdateProcedure update(port,
                          {seams.Ticks, seams.Idle, seams.Tool,
                           seams.ProgressBar, seams.Trace, seams.Locks},
                          job.Image);
  update.PortNumber = job.Port;

  outcome.PortName = "COM" + std::to_string(job.Port);
  outcome.BytesTotal = UpdateBytes();
  const std::uint32_t start = seams.Ticks.Ticks();
  std::exception_ptr failure;
  std::string refusal;
  try {
    update.Run();
  } catch (const EInterrupted& stop) {
    outcome.Code = kExitInterrupted;
    outcome.Signal = stop.Signal();
    outcome.Error =
        UnfinishedUpdateMessage(stop.what(), watch.Opened(), "flashed");
  } catch (const EUpdateBusy& busy) {
    refusal = busy.Reason();
    failure = std::current_exception();
  } catch (const EShortWrite& error) {
    watch.Unsent(static_cast<std::size_t>(error.Requested() - error.Written()));
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  outcome.DurationMs =
      (seams.Ticks.Ticks() - start) / seams.Ticks.TicksPerMillisecond();
  outcome.BytesSent = watch.Sent();
  if (failure) {
    outcome.Code = watch.Opened() ? kExitTransferFailed : kExitOpenFailed;
    outcome.Error = Message(failure);
    if (outcome.Error.empty()) outcome.Error = "the update failed";
    outcome.SystemError = SystemError(failure);
    // Which device the name led to, so that a missing link, a busy device
    // and one that vanished can be told apart.
    const std::string device =
        watch.Opened() ? watch.Device() : ComDevicePath(job.Port);
    if (!refusal.empty()) {
      outcome.ErrorDetail = outcome.PortName + ": " + refusal;
    } else if (!watch.Opened() &&
               outcome.SystemError ==
                   static_cast<int>(cport::comm::kErrorAccessDenied)) {
      outcome.Holders = PortHolders({device})[device];
      outcome.ErrorDetail = outcome.PortName + " (" + device +
                            ") is in use by " + HolderNames(outcome.Holders);
    } else if (outcome.SystemError > 0) {
      outcome.ErrorDetail =
          outcome.PortName + " (" + device + "): " +
          cport::fw::ToUtf8(cport::fw::SysErrorMessage(
              static_cast<std::uint32_t>(outcome.SystemError)));
    }
  }
  port.UnRegisterLink(&watch);
  return outcome;
}

}  // namespace dov::flash
