// Losing the X display ends a Qt program from inside the toolkit: its
// platform plugin warns that the X11 connection broke and exits with code 1.
// The warning passes through the program's message handler first, on the UI
// thread, where the event loop or an update's pause next looked at the
// display (never inside a write), so the program can say its last word and
// let go of its port there.
#pragma once

#include <functional>

namespace dov {

// Calls `onLost` once, on the UI thread, when the toolkit reports that the
// display has gone, just before the toolkit ends the program; `onLost` must
// not throw. Every message, that one too, still goes to the handler that
// was installed before.
void WatchForDisplayLoss(std::function<void()> onLost);

}  // namespace dov
