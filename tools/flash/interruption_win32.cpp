#include <windows.h>

#include <csignal>

#include "interruption.h"

namespace dov::flash {

namespace {

// The POSIX signal a console event stands for: Ctrl+C and Ctrl+Break as
// SIGINT, the console window closed as SIGHUP (its terminal went away),
// logoff and shutdown as SIGTERM. 0 for any other event.
int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return SIGINT;
    case CTRL_CLOSE_EVENT:
      return 1;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return SIGTERM;
  }
  return 0;
}

// Runs on a thread of its own that the system starts for the event. The
// system ends the program as soon as this returns from a close, logoff or
// shutdown (or some seconds later in any case), so for those it does not
// return: the update stops at its next pause, releases the port, writes its
// report and ends the program itself.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int signal = SignalOf(event);
  if (signal == 0) return FALSE;
  NoteInterruption(signal);
  if (signal != SIGINT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void WatchForInterruption() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

// The device processes share the console: its events reach each of them.
void MarkGangParent() {}

std::string InterruptionHelp() {
  return "  130  interrupted by Ctrl+C or Ctrl+Break; 129 by closing the "
         "console\n"
         "       window, 143 by logoff or shutdown: the update stopped at its\n"
         "       next pause and the port was released; a device that got part\n"
         "       of the image must be flashed again. Under Wine, SIGTERM and\n"
         "       SIGHUP reach no Windows program: they end it at once, with\n"
         "       no report\n";
}

}  // namespace dov::flash
