/*
 * Runs one firmware update: with its locks claimed, it closes the port, cycles the device through
 * the console tool, reopens the port, sends the boot command and streams the image in blocks.
 * Every pause goes through PumpDelay, where a requested stop takes effect, and every write through
 * CheckWritten, which counts bytes and throws on a short one.
 */
#include "updater/update_procedure.h"

#include <algorithm>

#include "cport/comport.h"
#include "cport/fw/text.h"
#include "updater/update_error.h"

namespace dov {

TUpdateProcedure::TUpdateProcedure(cport::TCustomComPort& port, TSeams seams,
                                   TImage image)
    : port_(port), seams_(seams), image_(image) {}

void TUpdateProcedure::Run() {
  if (running_) return;
  running_ = true;
  // Done's destructor clears running_ and ends the stream claim on every way out of Run, thrown or
  // not.
  struct Done {
    bool& running;
    TUpdateLocks* locks;
    ~Done() {
      running = false;
      if (locks != nullptr) locks->EndStream();
    }
  } done{running_, seams_.Locks};
  stop_ = false;
  sent_ = 0;
  try {
    Steps();
  } catch (const EUpdateStopped&) {
    throw;
  } catch (...) {
    if (seams_.Trace != nullptr) seams_.Trace->Error(std::current_exception());
    throw;
  }
}

void TUpdateProcedure::Steps() {
  TUpdateLocks* locks = seams_.Locks;
  // The reset lock is claimed before anything touches the port, so a refusal leaves the device as
  // it was.
  if (locks != nullptr && seams_.Tool.ResetsDevices()) {
    Claim(locks->ClaimReset(), kStreamingElsewhere);
  }
  Note("update: closing the port");
  port_.Close();
  if (locks != nullptr) locks->ReleasePort();
  PumpDelay(50);
  StartTool(kDisableDevice);
  PumpDelay(50);
  StartTool(kEnableDevice);
  PumpDelay(100);
  OpenPort(u"COM" + cport::fw::IntToStr(PortNumber));
  if (seams_.Trace != nullptr) seams_.Trace->PortOpened(port_);

  TProgressBarControl& bar = seams_.ProgressBar;
  bar.SetRange(0, static_cast<int>(kFirmwareImageSize));
  bar.SetPosition(0);
  bar.SetStep(1);
  bar.SetVisible(true);

  // BlockLen is one past the bytes held: byte k goes to BlockBuf[k-1], and the block is sent once
  // BlockLen passes kBlockSize.
  BlockLen = 1;
  const std::u16string command = kBootCommand;
  CheckWritten(port_.WriteStr(command),
               static_cast<std::int32_t>(command.size()));
  PumpDelay(200);

  for (const std::uint8_t byte : image_) {
    BlockBuf[BlockLen - 1] = byte;
    ++BlockLen;
    bar.StepIt();
    bar.Repaint();
    if (BlockLen > kBlockSize) {
      SendBlock();
      BlockLen = 1;
    }
  }
  PumpDelay(5);
  bar.SetVisible(false);
  Note("update: done");
}

void TUpdateProcedure::OpenPort(const std::u16string& name) {
  port_.SetPort(name);
  TUpdateLocks* locks = seams_.Locks;
  if (locks != nullptr) {
    Claim(locks->ClaimStream(), kResettingElsewhere);
    Claim(locks->ClaimPort(name),
          cport::fw::ToUtf8(name) + " is in use by another update");
  }
  Note("update: opening the port");
  try {
    port_.Open();
  } catch (...) {
    // The port lock is let go when the open fails, so a later attempt can claim it; the stream
    // claim stays until Run ends.
    if (locks != nullptr) locks->ReleasePort();
    throw;
  }
}

void TUpdateProcedure::Claim(bool claimed, const std::string& reason) {
  if (claimed) return;
  if (seams_.Trace != nullptr) seams_.Trace->Note("update refused: " + reason);
  throw EUpdateBusy(reason);
}

void TUpdateProcedure::SendBlock() {
  for (std::size_t offset = 0; offset < kBlockSize; offset += kChunkSize) {
    // A pause before each chunk lets a stop end the update between writes, never inside one.
    PumpDelay(1);
    CheckWritten(port_.Write(BlockBuf.data() + offset, kChunkSize), kChunkSize);
  }
  PumpDelay(10);
}

void TUpdateProcedure::PumpDelay(std::int32_t Count) {
  if (seams_.Trace == nullptr) {
    dov::PumpDelay(Count, seams_.Ticks, seams_.Idle);
  } else {
    // Timed on the counter that paces it.
    const std::uint32_t start = seams_.Ticks.Ticks();
    dov::PumpDelay(Count, seams_.Ticks, seams_.Idle);
    // Unsigned subtraction keeps the elapsed count right even if the counter wraps between the two
    // reads.
    const std::uint32_t ticks = seams_.Ticks.Ticks() - start;
    seams_.Trace->Pause(
        Count, static_cast<double>(ticks) / seams_.Ticks.TicksPerMillisecond());
  }
  // The stop is checked after the pause, so Stop takes effect at the next one; the message gives
  // sent_, the bytes the port took so far.
  if (!stop_) return;
  const EUpdateStopped stopped(sent_);
  if (seams_.Trace != nullptr) {
    seams_.Trace->Note("update: " + cport::fw::ToUtf8(stopped.Message()));
  }
  throw stopped;
}

void TUpdateProcedure::CheckWritten(std::int32_t written,
                                    std::int32_t requested) {
  // A negative result adds nothing to sent_ but still fails the check below.
  sent_ += static_cast<std::size_t>(std::max(written, 0));
  if (seams_.Trace != nullptr) seams_.Trace->Write(written, requested);
  if (written != requested) throw EShortWrite(written, requested);
}

void TUpdateProcedure::StartTool(const std::u16string& parameters) {
  seams_.Tool.Start(parameters);
  if (seams_.Trace != nullptr) {
    seams_.Trace->Note("device console: " + cport::fw::ToUtf8(parameters));
  }
}

void TUpdateProcedure::Note(const char* text) {
  if (seams_.Trace != nullptr) seams_.Trace->Note(text);
}

}  // namespace dov
