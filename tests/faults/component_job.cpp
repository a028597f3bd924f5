// The serial component's main paths on the fake device, with notifications
// delivered in one of the three ways: whatever step fails, it raises a port
// error with the system's number, the port closes, and the next Open works.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "cport/async.h"
#include "cport/comlink.h"
#include "cport/comm/comm_api.h"
#include "cport/comport.h"
#include "cport/errors.h"
#include "cport/fw/headless_application.h"
#include "cport/fw/sent_message.h"
#include "cport/fw/synchronize.h"
#include "jobs.h"
#include "sweep_comm.h"

namespace dov::faults {
namespace {

using namespace std::chrono_literals;

// Handles the calls and messages queued for the UI thread until `done`
// holds or a second has passed.
template <class Done>
void PumpUntil(const Done& done) {
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    cport::comm::Api().WaitForSingleObject(cport::fw::CallsWaitingEvent(), 5);
    cport::fw::CheckSynchronize();
    cport::fw::PumpSentMessages();
  }
}

// A write's count is what the device took: the bytes it holds beyond those
// it held before `write` ran, or before it was issued when `write` only
// waits for it.
template <class Write>
void Transfer(const char* step, const TSweepComm& comm,
              std::vector<std::string>& wrong, const Write& write,
              std::optional<std::size_t> before = std::nullopt) {
  if (!before) before = comm.Written().size();
  const std::int32_t returned = write();
  const std::size_t took = comm.Written().size() - *before;
  if (returned < 0 || static_cast<std::size_t>(returned) != took) {
    wrong.push_back(std::string(step) + " returned " +
                    std::to_string(returned) + " for " + std::to_string(took) +
                    " bytes taken");
  }
}

void Steps(cport::TComPort& port, TSweepComm& comm,
           const std::atomic<int>& received, std::vector<std::string>& wrong) {
  port.Open();
  port.SetBaudRate(cport::br57600);
  const std::uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  Transfer("Write", comm, wrong, [&] { return port.Write(data, 16); });
  comm.Receive("abcd");
  std::uint8_t buffer[8] = {};
  port.Read(buffer, 4);

  cport::PAsync async = nullptr;
  cport::AllocAsync(async);
  struct Release {
    cport::PAsync& async;
    ~Release() { cport::ReleaseAsync(async); }
  } release{async};
  const std::size_t issued = comm.Written().size();
  port.WriteAsync(data, 8, async);
  Transfer(
      "WriteAsync", comm, wrong, [&] { return port.WaitForAsync(async); },
      issued);
  comm.Receive("efgh");
  port.ReadAsync(buffer, 4, async);
  port.WaitForAsync(async);

  Transfer("WriteStr", comm, wrong, [&] { return port.WriteStr(u"text"); });
  comm.Receive("ijkl");
  std::u16string text;
  port.ReadStr(text, 4);

  // A notification of each kind; a thread whose wait failed gives none.
  const int handled = received.load();
  comm.SetModemStatus(cport::comm::kMsCtsOn, comm.LastHandle());
  comm.RaiseEvents(cport::comm::kEvCts | cport::comm::kEvTxEmpty |
                   cport::comm::kEvErr);
  comm.Receive("mn");
  PumpUntil([&] { return received.load() > handled; });
  port.Close();
}

}  // namespace

TRunResult ComponentJob(const TFault& fault, cport::TSyncMethod sync) {
  TRunResult result;
  const TBaseline baseline;
  TSweepComm comm(fault);
  {
    const cport::comm::ScopedApi api(comm);
    cport::fw::HeadlessApplication app;
    // A handler's failure goes to the program's handler, here a quiet one.
    app.SetShowException([](const std::u16string&, const std::u16string&) {});
    cport::TComPort port(nullptr);
    port.SetEvents(cport::kAllComEvents);
    port.SetSyncMethod(sync);
    // Reads return at once with what the device holds.
    port.Timeouts().SetReadInterval(-1);
    port.Timeouts().SetReadTotalMultiplier(0);
    port.Timeouts().SetReadTotalConstant(0);
    std::atomic<int> received{0};
    port.SetOnRxChar([&](cport::fw::TObject*, std::int32_t count) {
      std::u16string dropped;
      port.ReadStr(dropped, count);
      ++received;
    });
    cport::TComLink link;
    std::atomic<std::int64_t> linked{0};
    link.SetOnTxBuf([&](cport::fw::TObject*, const std::uint8_t*,
                        std::int32_t count) { linked += count; });
    port.RegisterLink(&link);
    try {
      Steps(port, comm, received, result.Wrong);
    } catch (const cport::EComPort& error) {
      if (comm.FaultedCall().empty()) {
        result.Wrong.push_back(
            std::string("failed with its fault never met: ") + error.what());
      } else if (!fault.Short &&
                 error.WinCode() != static_cast<int>(fault.Error)) {
        result.Wrong.push_back("the error lacks the system's number " +
                               std::to_string(fault.Error) + ": " +
                               error.what());
      }
    }
    // The link hears of no byte the device did not take, but for a write
    // cut short: a link is given every completed write's whole buffer.
    const std::size_t took = comm.LastHandle() != 0 ? comm.Written().size() : 0;
    if (!fault.Short && linked.load() > static_cast<std::int64_t>(took)) {
      result.Wrong.push_back(
          "the link heard of " + std::to_string(linked.load()) +
          " bytes written, the device took " + std::to_string(took));
    }
    if (fault.Call == 0) result.CallNames = comm.CallNames();
    result.Met = comm.FaultedCall();
    try {
      port.Close();
    } catch (const cport::EComPort&) {
      // A failed abort is reported; the port closes all the same.
    }
    if (port.Connected()) result.Wrong.emplace_back("the port stayed open");
    comm.ClearFault();
    try {
      port.Open();
      port.Close();
    } catch (const cport::EComPort& error) {
      result.Wrong.push_back(std::string("the next Open failed: ") +
                             error.what());
    }
    port.UnRegisterLink(&link);
  }
  baseline.Check(comm, result.Leaks);
  return result;
}

}  // namespace dov::faults
