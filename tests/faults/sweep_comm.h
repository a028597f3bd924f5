// The device of the fault sweep: the comm fake with the event and thread
// handles counted, a device that answers the boot command, and a run's
// fault put in place.
#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cport/comm/fake/fake_comm.h"
#include "fault_sweep.h"

namespace dov::faults {

// What the device sends back after the boot command.
inline constexpr char kDeviceAnswer[] = "ok\r\n";

class TSweepComm : public cport::comm::FakeComm {
 public:
  explicit TSweepComm(const TFault& fault);

  cport::comm::Handle CreateEventW(bool manualReset,
                                   bool initialState) override;
  cport::comm::Handle CreateThread(std::function<std::uint32_t()> body,
                                   bool suspended) override;
  bool CloseHandle(cport::comm::Handle h) override;
  bool WriteFile(cport::comm::Handle h, const void* buffer, std::uint32_t count,
                 std::uint32_t* written, cport::comm::Overlapped* ov) override;

  // Event and thread handles made and not closed.
  std::size_t LiveHandles() const;
  // The number of the first WriteFile recorded after call `n`, 0 for none.
  std::size_t WriteAfter(std::size_t n) const;

 private:
  mutable std::mutex lock_;
  std::set<cport::comm::Handle> live_;
};

// The threads of this process.
std::size_t ThreadCount();

// What a job left behind, measured against what was there before it.
struct TBaseline {
  // Makes the process-wide events first, so that they count as the
  // process's and not the job's.
  TBaseline();
  std::size_t Threads = ThreadCount();
  // Appends to `leaks` what `comm` and the process hold beyond the
  // baseline.
  void Check(const TSweepComm& comm, std::vector<std::string>& leaks) const;
};

}  // namespace dov::faults
