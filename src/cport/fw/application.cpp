/*
 * Keeps the process's single application and its exception display. The constructor claims
 * gExisting by compare-exchange, so building a second application throws. SetApplication publishes
 * the application and routes the marshalling wake-up to its OnWake. The destructor clears that
 * routing only while it is still the published application. HandleException turns any exception
 * into text through ExceptionMessage and DisplayText, then shows it or writes it to stderr.
 */
#include "cport/fw/application.h"

#include <atomic>
#include <cstdio>

#include "cport/fw/exception.h"
#include "cport/fw/synchronize.h"
#include "cport/fw/text.h"

namespace cport::fw {
namespace {

// The published application, kept apart from gExisting: only SetApplication sets it, so it stays
// null while an application is still being constructed.
std::atomic<TApplication*> gApplication{nullptr};
// The application that exists, from the start of its construction to the
// end of its destruction: a program has one at a time.
std::atomic<const TApplication*> gExisting{nullptr};

}  // namespace

TApplication::TApplication() {
  const TApplication* none = nullptr;
  if (!gExisting.compare_exchange_strong(none, this))
    throw Exception(
        u"An application exists already: a program makes one at a time");
  InitMainThread();
}

TApplication::~TApplication() {
  TApplication* self = this;
  // The compare-exchange clears the wake-up only if this object is still published, so destroying
  // an application that never called SetApplication leaves another's routing alone.
  if (gApplication.compare_exchange_strong(self, nullptr))
    SetWakeMainThread(nullptr);
  gExisting = nullptr;
}

void TApplication::Run() {
  while (HandleMessage()) {
  }
}

void TApplication::Terminate() {
  terminated_ = true;
  WakeMainThread();
}

void TApplication::HandleException(std::exception_ptr error) noexcept {
  try {
    const std::u16string text = DisplayText(ExceptionMessage(error));
    if (showException_) {
      showException_(text, title_);
    } else {
      std::fprintf(stderr, "%s: %s\n", ToUtf8(title_).c_str(),
                   ToUtf8(text).c_str());
    }
  } catch (...) {
    // The display itself failed; there is nowhere left to report it.
  }
}

std::u16string TApplication::DisplayText(std::u16string message) {
  // Example: "Port busy" becomes "Port busy.", while "Done!" stays as it is because '!' is below
  // '.'.
  if (!message.empty() && message.back() > u'.') message.push_back(u'.');
  return message;
}

std::u16string TApplication::ExceptionMessage(std::exception_ptr error) {
  if (!error) return {};
  try {
    // Rethrowing is the only way to learn the stored exception's type; the handlers run from the
    // most specific to the least.
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return FromUtf8(e.what());
  } catch (...) {
    return u"Unknown exception";
  }
}

TApplication* Application() { return gApplication.load(); }

void SetApplication(TApplication* application) {
  gApplication = application;
  if (application != nullptr) {
    SetWakeMainThread([application] { application->OnWake(); });
  } else {
    SetWakeMainThread(nullptr);
  }
}

}  // namespace cport::fw
