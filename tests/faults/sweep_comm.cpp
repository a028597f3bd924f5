/*
 * Wraps the comm fake for one fault-sweep run. The constructor installs the fault. The event and
 * thread overrides keep a mutex-guarded set of unclosed handles. The WriteFile override makes the
 * device answer the boot command. TBaseline::Check then reports open devices, live handles and
 * extra threads as leaks.
 */
#include "sweep_comm.h"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

#include "cport/fw/sent_message.h"
#include "cport/fw/synchronize.h"

namespace dov::faults {

// A shortened call takes precedence over an error; a Call of 0 with no Short installs nothing.
TSweepComm::TSweepComm(const TFault& fault) {
  if (fault.Short) {
    ShortenCall(fault.Call, *fault.Short);
  } else if (fault.Call != 0) {
    FailCall(fault.Call, fault.Error);
  }
}

cport::comm::Handle TSweepComm::CreateEventW(bool manualReset,
                                             bool initialState) {
  const cport::comm::Handle h =
      FakeComm::CreateEventW(manualReset, initialState);
  std::lock_guard guard(lock_);
  // A zero handle is not recorded.
  if (h != 0) live_.insert(h);
  return h;
}

cport::comm::Handle TSweepComm::CreateThread(
    std::function<std::uint32_t()> body, bool suspended) {
  const cport::comm::Handle h =
      FakeComm::CreateThread(std::move(body), suspended);
  std::lock_guard guard(lock_);
  if (h != 0) live_.insert(h);
  return h;
}

bool TSweepComm::CloseHandle(cport::comm::Handle h) {
  const bool closed = FakeComm::CloseHandle(h);
  std::lock_guard guard(lock_);
  // A failed close leaves the handle counted as live.
  if (closed) live_.erase(h);
  return closed;
}

bool TSweepComm::WriteFile(cport::comm::Handle h, const void* buffer,
                           std::uint32_t count, std::uint32_t* written,
                           cport::comm::Overlapped* ov) {
  const bool done = FakeComm::WriteFile(h, buffer, count, written, ov);
  const std::string_view bytes(static_cast<const char*>(buffer), count);
  // The answer is queued only when all seven bytes of the boot command go out alone in one write.
  if (done && *written == count && bytes == "BootUp@")
    Receive(kDeviceAnswer, h);
  return done;
}

std::size_t TSweepComm::LiveHandles() const {
  std::lock_guard guard(lock_);
  return live_.size();
}

// Index i holds call number i + 1, so the scan starts just after call n: with n = 3 and WriteFile
// at index 5, the result is 6.
std::size_t TSweepComm::WriteAfter(std::size_t n) const {
  const std::vector<std::string> names = CallNames();
  for (std::size_t i = n; i < names.size(); ++i) {
    if (names[i] == "WriteFile") return i + 1;
  }
  return 0;
}

// Counts the entries of /proc/self/task, one per thread.
std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

TBaseline::TBaseline() {
  cport::fw::CallsWaitingEvent();
  cport::fw::SentMessagesWaitingEvent();
}

void TBaseline::Check(const TSweepComm& comm,
                      std::vector<std::string>& leaks) const {
  if (comm.OpenDevices() != 0)
    leaks.push_back(std::to_string(comm.OpenDevices()) + " open devices");
  if (comm.LiveHandles() != 0)
    leaks.push_back(std::to_string(comm.LiveHandles()) +
                    " event or thread handles");
  // A joined thread may linger in the system's list for a moment.
  for (int i = 0; i < 200 && ThreadCount() > Threads; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The check is made after up to 200 waits of 5 ms, about one second.
  if (ThreadCount() > Threads)
    leaks.push_back(std::to_string(ThreadCount() - Threads) + " threads");
}

}  // namespace dov::faults
