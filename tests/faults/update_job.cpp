// The update as the dialog drives it: a press of "Update" that meets the
// fault, and a second press that must send the whole image.
#include <memory>
#include <string>

#include "cport/comm/comm_api.h"
#include "cport/fw/headless_application.h"
#include "cport/fw/text.h"
#include "firmware/firmware_image.h"
#include "jobs.h"
#include "support/silent_controls.h"
#include "sweep_comm.h"
#include "sweep_world.h"
#include "updater/form4.h"

namespace dov::faults {
namespace {

// The dialog's tool: whether it started goes unnoticed.
struct TTool : TToolLauncher {
  explicit TTool(TSweepComm& c) : comm(c) {}
  void Start(const std::u16string&) override { comm.CountCall("tool start"); }
  TSweepComm& comm;
};

// Whether the failure came from the handler that drops what the device
// sends (its read and its look at the input queue). That handler is no step
// of the update: its failure is shown and the update goes on. The event
// thread decides when it runs, so a run may meet it at the call number a
// write had in the counting run.
bool FromReceiveHandler(const std::string& message) {
  return message.starts_with("ReadFile function failed") ||
         message.starts_with("ClearCommError function failed");
}

// What the first press did, judged by what its device got.
void JudgeFirst(const TSweepComm& comm, const TFault& fault,
                const std::vector<std::u16string>& shown,
                std::vector<std::string>& wrong) {
  const std::string got = comm.LastHandle() != 0 ? comm.WrittenText() : "";
  const std::string expected = UpdateStream();
  if (!expected.starts_with(got)) {
    wrong.push_back("the device got bytes that are not the image's");
  }
  if (shown.size() > 1) wrong.push_back("one failure gave several messages");
  if (shown.empty()) {
    if (got != expected) {
      wrong.push_back("an update that sent " + std::to_string(got.size()) +
                      " of " + std::to_string(expected.size()) +
                      " bytes showed no error");
    }
    return;
  }
  const std::string message = cport::fw::ToUtf8(shown.front());
  JudgeMessage(comm, fault, message, wrong);
  if (FromReceiveHandler(message)) {
    if (got != expected)
      wrong.push_back("a failed read stopped the update: " + message);
    return;
  }
  if (const std::size_t write = comm.WriteAfter(fault.Call); write != 0) {
    wrong.push_back("call " + std::to_string(write) +
                    " wrote after the failed step: " + message);
  }
}

}  // namespace

TRunResult UpdateJob(const TFault& fault) {
  TRunResult result;
  const TBaseline baseline;
  TSweepComm comm(fault);
  {
    const cport::comm::ScopedApi api(comm);
    cport::fw::HeadlessApplication app;
    std::vector<std::u16string> shown;
    app.SetShowException(
        [&](const std::u16string& message, const std::u16string&) {
          shown.push_back(message);
        });
    TSweepClock clock(app);
    TTool tool(comm);
    testing::SilentBar bar;
    testing::SilentLabel label;
    testing::SilentUpDown updown;
    testing::SilentForm formControl;
    auto form = std::make_unique<TForm4>(
        TForm4::TControls{bar, label, updown, formControl},
        TForm4::TPlatform{clock.Ticks, clock.Idle, tool});
    const auto press = [&] {
      form->Dispatch([&] { form->Button8Click(form.get()); });
    };
    press();
    // The message loop runs between two presses, as in the dialog: what the
    // first press left queued (a handler's failure among it) is seen now.
    app.ProcessMessages();
    if (fault.Call == 0) result.CallNames = comm.CallNames();
    result.Met = comm.FaultedCall();
    JudgeFirst(comm, fault, shown, result.Wrong);

    comm.ClearFault();
    shown.clear();
    const cport::comm::Handle before = comm.LastHandle();
    press();
    // The event thread reports a receive handler's failure when it gets
    // there, which may be during this press: it belongs to the first.
    std::erase_if(shown, [](const std::u16string& message) {
      return FromReceiveHandler(cport::fw::ToUtf8(message));
    });
    if (!shown.empty()) {
      result.Wrong.push_back("the next update failed: " +
                             cport::fw::ToUtf8(shown.front()));
    } else if (comm.LastHandle() == before ||
               comm.WrittenText() != UpdateStream()) {
      result.Wrong.emplace_back("the next update did not send the image");
    }
    form.reset();
  }
  baseline.Check(comm, result.Leaks);
  return result;
}

}  // namespace dov::faults
