// Which lines of the kernel's list of tty drivers name a serial port for a
// device's numbers.
#include "cport/comm/posix/terminal_class.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(DriversListPort, ReadsNumbersOnlyAsTheyAreWritten) {
  const struct {
    const char* line;
    unsigned major, minor;
    bool listed;
  } cases[] = {
      {"serial /dev/ttyS 4 64-111 serial", 4, 64, true},
      {"serial /dev/ttyS 4 64-111 serial", 4, 111, true},
      {"serial /dev/ttyS 4 64-111 serial", 4, 112, false},
      {"pty_slave /dev/pts 136 0-1048575 pty:slave", 136, 3, true},
      {"usbserial /dev/ttyUSB 188 7 serial", 188, 7, true},
      // Aliases and the far ends of pseudo-terminals are no ports.
      {"/dev/tty /dev/tty 5 0 system:/dev/tty", 5, 0, false},
      {"pty_master /dev/ptm 128 0-1048575 pty:master", 128, 0, false},
      // A sign or a number out of range names nothing: "-1" does not wrap
      // round to the largest number, nor 2^32 + 4 to 4.
      {"odd /dev/odd -1 0 serial", 4294967295u, 0, false},
      {"odd /dev/odd 4294967300 0 serial", 4, 0, false},
      {"odd /dev/odd 4 -1 serial", 4, 4294967295u, false},
      {"odd /dev/odd 4 0--1 serial", 4, 7, false},
      {"odd /dev/odd +4 0 serial", 4, 0, false},
      {"odd /dev/odd 4 0-x serial", 4, 0, false},
      {"short line 4", 4, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::istringstream drivers(c.line);
    EXPECT_EQ(cport::comm::posix::DriversListPort(drivers, c.major, c.minor),
              c.listed);
  }
}

}  // namespace
