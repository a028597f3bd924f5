// What the sweep's jobs share: a fake clock whose pauses end in one turn,
// the bytes of a whole update, and the rule for a failure's message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cport/fw/application.h"
#include "fault_sweep.h"
#include "support/fake_clock.h"
#include "support/silent_controls.h"
#include "sweep_comm.h"
#include "updater/controls.h"
#include "updater/pump_delay.h"

namespace dov::faults {

// Each turn of a pause handles the pending messages, then the clock jumps
// to the pause's end.
struct TJumpingIdle : TPauseIdle {
  TJumpingIdle(testing::FakeTicks& t, cport::fw::TApplication& a)
      : ticks(t), application(a) {}
  void Idle(std::uint32_t remaining) override {
    application.ProcessMessages();
    ticks.now += remaining;
  }
  testing::FakeTicks& ticks;
  cport::fw::TApplication& application;
};

struct TSweepClock {
  explicit TSweepClock(cport::fw::TApplication& application)
      : Idle(Ticks, application) {}
  testing::FakeTicks Ticks;
  TJumpingIdle Idle;
};

// The boot command and the image, as the device gets them.
std::string UpdateStream();

// A failure's message names the step that failed and, for a system error,
// carries its number; anything else goes to `wrong`.
void JudgeMessage(const TSweepComm& comm, const TFault& fault,
                  const std::string& message, std::vector<std::string>& wrong);

}  // namespace dov::faults
