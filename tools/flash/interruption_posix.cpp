#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "interruption.h"
#include "updater/stop_signal_handlers.h"

namespace dov::flash {

namespace {

// Set for a gang's device processes: the parent's process id.
constexpr char kGangParent[] = "DOV_FLASH_GANG_PARENT";

extern "C" void OnStopSignal(int signal) { NoteInterruption(signal); }

// The kernel sends SIGHUP when the parent ends; a parent that ended before
// the request was made is seen in the process's new parent.
void StopWithGangParent() {
  const char* parent = std::getenv(kGangParent);
  if (parent == nullptr) return;
  const pid_t expected = static_cast<pid_t>(std::atol(parent));
  ::unsetenv(kGangParent);
  ::prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (::getppid() != expected) NoteInterruption(SIGHUP);
}

}  // namespace

void MarkGangParent() {
  ::setenv(kGangParent, std::to_string(::getpid()).c_str(), 1);
}

void WatchForInterruption() {
  // Calls under way go on; the request is looked at in the next pause. In a
  // gang's device process SIGHUP also tells of the parent's end, so it is
  // handled even where the session ignores it. In place until the program
  // ends, its report written.
  static const TStopSignalHandlers handlers(
      {SIGINT, SIGTERM, SIGHUP}, OnStopSignal,
      std::getenv(kGangParent) != nullptr ? SIGHUP : 0);
  // Output whose reader went away is dropped and counted by its channel;
  // the signal must not end the update.
  ::signal(SIGPIPE, SIG_IGN);
  StopWithGangParent();
}

std::string InterruptionHelp() {
  return "  130  interrupted by SIGINT; 143 by SIGTERM, 129 by SIGHUP (128 + "
         "the\n"
         "       signal's number): the update stopped at its next pause and\n"
         "       the port was released; a device that got part of the image\n"
         "       must be flashed again. A signal to a gang's process stops\n"
         "       every device; a gang killed outright stops each device as\n"
         "       SIGHUP would\n";
}

}  // namespace dov::flash
