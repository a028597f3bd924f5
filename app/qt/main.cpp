// DOV on Linux: the update dialog on Qt.
#include <QApplication>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "cport/comm/standard_streams.h"
#include "cport/comport.h"
#include "cport/fw/qt_application.h"
#include "cport/fw/qt_error_box.h"
#include "display_loss.h"
#include "form4_view.h"
#include "stop_signals.h"
#include "updater/device_console.h"
#include "updater/form4_layout.h"
#include "updater/pump_delay.h"
#include "updater/update_error.h"
#include "updater/update_locks.h"
#include "updater/update_trace.h"
#include "updater/waiting_pause.h"

namespace {

using namespace std::chrono_literals;

// The program's last word on an update it could not finish, on the error
// stream and in the trace: why, and how far the update had come. It stops
// at a pause, and the first pause after the port opened follows the first
// write, so bytes sent tell that the port was opened.
void SayUnfinished(const std::string& why, const dov::TUpdateProcedure& update,
                   dov::TUpdateTrace* trace) {
  const std::size_t sent = update.BytesSent();
  const std::string text = dov::UnfinishedUpdateMessage(
      sent == 0
          ? why
          : why + " after " + std::to_string(sent) + " bytes of the update",
      sent != 0, "updated");
  std::fprintf(stderr, "DOV: %s\n", text.c_str());
  if (trace != nullptr) trace->Note(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (!cport::comm::KeepStandardStreamsOpen()) return 1;
  QApplication qt(argc, argv);
  cport::fw::TQtApplication application;
  application.SetTitle(dov::form4::kApplicationTitle);

  dov::TSteadyTickCounter ticks;
  dov::TWaitingIdle idle(application, ticks);
  dov::TDeviceConsole tool;
  // DOV_LOG=FILE: a trace of every update.
  const auto trace = dov::TraceFromEnvironment();
  dov::TUpdateLocks locks;
  dov::TForm4View form4({ticks, idle, tool, trace.get(), &locks});
  cport::fw::ShowExceptionsInErrorBox(application, &form4);

  // The session ending: the update stops at its next pause, the dialog
  // closes, and the program ends as the signal would have ended it.
  // Without an update the program ends at once, also from inside an error
  // box's own event loop.
  bool updating = false;
  dov::TStopSignals stops([&](int) {
    updating = form4.Logic().Update().Running();
    form4.Logic().Stop();
    if (!updating) QCoreApplication::exit();
  });
  // The display gone: the toolkit ends the program at once, so the port is
  // released and the trace written here. The watch ends before the objects
  // it refers to and before the toolkit.
  const dov::TDisplayLossWatch displayLoss([&] {
    dov::TForm4& logic = form4.Logic();
    if (logic.Update().Running()) {
      SayUnfinished("the display went away", logic.Update(), trace.get());
    }
    try {
      logic.ComPort1->Close();
    } catch (...) {
      // A device that vanished cannot be aborted on; it is closed all the
      // same.
    }
    if (trace != nullptr) trace->Finish(1000ms);
  });

  form4.show();
  application.Run();
  if (stops.Signal() == 0) return 0;
  if (updating) {
    SayUnfinished(stops.Signal() == SIGTERM ? "interrupted by SIGTERM"
                                            : "interrupted by SIGHUP",
                  form4.Logic().Update(), trace.get());
  }
  return stops.ExitCode();
}
