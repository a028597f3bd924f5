/*
 * Runs the device console tool on one background thread per call, bounds each call's time, and
 * turns failures into warnings. Start spawns a watcher running Watch. Watch starts the child and
 * drains its error lines into one message on a reader thread. It kills the child if it has not
 * both exited and been drained by the deadline, then reports through Ended. Warnings and the
 * destructor join every watcher first, so the warnings list is complete once it is returned.
 */
#include "watched_device_console.h"

#include <future>
#include <stdexcept>

#include "child_process.h"
#include "cport/fw/text.h"
#include "printable_text.h"

namespace dov::flash {

TWatchedDeviceConsole::TWatchedDeviceConsole(std::filesystem::path tool,
                                             TUpdateTrace* trace,
                                             std::chrono::milliseconds bound)
    : tool_(std::move(tool)), trace_(trace), bound_(bound) {}

// The watchers use this object, so they must end before it is destroyed.
TWatchedDeviceConsole::~TWatchedDeviceConsole() { JoinAll(); }

void TWatchedDeviceConsole::Start(const std::u16string& parameters) {
  // The parameters are captured by value because the watcher runs after Start returns.
  watchers_.emplace_back([this, parameters] { Watch(parameters); });
}

std::vector<std::string> TWatchedDeviceConsole::Warnings() {
  JoinAll();
  std::lock_guard lock(mutex_);
  return warnings_;
}

void TWatchedDeviceConsole::JoinAll() {
  for (std::thread& watcher : watchers_) watcher.join();
  watchers_.clear();
}

void TWatchedDeviceConsole::Watch(const std::u16string& parameters) {
  const std::string call =
      "device console: " + tools::Printable(cport::fw::ToUtf8(parameters));
  std::unique_ptr<TChildProcess> child;
  try {
    child =
        std::make_unique<TChildProcess>(tool_, ToolArguments(parameters), true);
  } catch (const std::runtime_error& error) {
    // A tool that cannot be started at all becomes a warning.
    return Ended(call + " failed: " + error.what(), true);
  }
  // Its messages, one per line, as they come; its output is only drained.
  // The pipes end when the tool and all it started have ended.
  std::string said;
  std::promise<void> drained;
  // The reader shares said by reference; said is read only after the join below.
  std::thread reader([&] {
    for (std::string line; child->ReadErrorLine(line);) {
      said += (said.empty() ? "" : " / ") + tools::Printable(line);
    }
    child->ReadOutput();
    drained.set_value();
  });
  const auto deadline = std::chrono::steady_clock::now() + bound_;
  // WaitFor may use the whole bound; the drain wait then ends at the same deadline counted from
  // before, so the total stays near one bound.
  const bool ended =
      child->WaitFor(bound_) &&
      drained.get_future().wait_until(deadline) == std::future_status::ready;
  // Killing ends the pipes, which lets the reader finish so that the join below returns.
  if (!ended) child->Kill();
  reader.join();
  const std::string message = said.empty() ? "" : ": " + said;
  if (!ended) {
    // Milliseconds are rounded up to seconds: 10000 gives 10 and 1500 gives 2.
    return Ended(call + " did not end within " +
                     std::to_string((bound_.count() + 999) / 1000) + " s" +
                     message,
                 true);
  }
  const int code = child->Wait();
  const bool failed = code != 0;
  Ended(call + (failed ? " failed (" : " done (") + child->Ending() + ")" +
            message,
        failed);
}

void TWatchedDeviceConsole::Ended(const std::string& text, bool failed) {
  if (trace_ != nullptr) trace_->Note(text);
  // Only failures become warnings; the mutex guards the list because several watchers can end at
  // once.
  if (!failed) return;
  std::lock_guard lock(mutex_);
  warnings_.push_back(text);
}

}  // namespace dov::flash
