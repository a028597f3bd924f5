/*
 * Installs one handler for a set of stop signals and keeps each replaced signal's previous action,
 * so the destructor puts back exactly those it changed.
 */
#include "updater/stop_signal_handlers.h"

namespace dov {

TStopSignalHandlers::TStopSignalHandlers(std::initializer_list<int> stops,
                                         void (*handler)(int), int anyway) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // Every signal of the set is held back while the handler runs, so one stop cannot interrupt the
  // handling of another.
  for (const int signal : stops) sigaddset(&action.sa_mask, signal);
  for (const int signal : stops) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) != 0) continue;
    if (before.sa_handler == SIG_IGN && signal != anyway) continue;
    if (::sigaction(signal, &action, nullptr) == 0) {
      saved_.emplace_back(signal, before);
    }
  }
}

TStopSignalHandlers::~TStopSignalHandlers() {
  for (const auto& [signal, before] : saved_) {
    ::sigaction(signal, &before, nullptr);
  }
}

}  // namespace dov
