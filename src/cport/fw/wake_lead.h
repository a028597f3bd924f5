// How early a thread must ask to be woken to be awake at an instant. A timer
// comes back a little after its due time (tens of microseconds on Linux, a
// fraction of a millisecond or more on Windows and under Wine), so a wait
// that must end on time sets its timer that much early and spins the rest
// on the steady clock. The lead learns the lateness of the timers it sees.
#pragma once

#include <algorithm>
#include <chrono>

namespace cport::fw {

class TWakeLead {
 public:
  using Clock = std::chrono::steady_clock;

  // `rise` 1 follows a late wake-up at once; a larger one moves that part
  // of the way towards it, for waits that are cheap to overshoot now and
  // then but dear to spin through every time.
  TWakeLead(Clock::duration initial, Clock::duration least,
            Clock::duration most, int rise = 1)
      : lead_(initial), least_(least), most_(most), rise_(rise) {}

  Clock::duration Lead() const { return lead_; }

  // A timer due at `due` has woken the thread just now. The lead follows its
  // lateness, upwards quickly (at once with `rise` 1) and downwards slowly,
  // so one early wake-up does not undo what a run of late ones taught.
  void Woke(Clock::time_point due) {
    const auto late =
        std::clamp<Clock::duration>(Clock::now() - due, least_, most_);
    lead_ = late > lead_ ? lead_ + (late - lead_) / rise_
                         : lead_ - (lead_ - late) / 32;
  }

 private:
  Clock::duration lead_;
  Clock::duration least_;
  Clock::duration most_;
  int rise_;
};

}  // namespace cport::fw
