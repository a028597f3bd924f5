// Losing the X display ends a Qt program from inside the toolkit: its
// platform plugin warns that the X11 connection broke and exits with code 1.
// The warning passes through the program's message handler first, on the UI
// thread, where the event loop or an update's pause next looked at the
// display (never inside a write), so the program can say its last word and
// let go of its port there.
#pragma once

#include <functional>

namespace dov {

class TDisplayLossWatch {
 public:
  // From now until the object goes, calls `onLost` once, on the UI thread,
  // when the toolkit reports that the display has gone, just before the
  // toolkit ends the program; `onLost` must not throw. Every message, that
  // one too, still goes to the handler that was installed before. Made on
  // the UI thread, one at a time.
  explicit TDisplayLossWatch(std::function<void()> onLost);
  // Puts the handler that was installed before back; `onLost` is not called
  // from then on. UI thread.
  ~TDisplayLossWatch();
  TDisplayLossWatch(const TDisplayLossWatch&) = delete;
  TDisplayLossWatch& operator=(const TDisplayLossWatch&) = delete;
};

}  // namespace dov
