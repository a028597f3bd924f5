// The device console tool as dov-flash watches it: a call that hangs, or
// whose tool left a process behind holding its output, is ended within its
// bound and becomes a warning; a crashed tool is a failed call.
#include "watched_device_console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "updater/device_console.h"

namespace dov::flash {
namespace {

using namespace std::chrono_literals;

TEST(WatchedDeviceConsole, EndsACallThatOutlivesItsBound) {
  const struct {
    const char* script;
    std::string warning;
  } cases[] = {
      {"echo switching >&2; sleep 60",
       "device console: disable *vid_1fc9* did not end within 1 s: "
       "switching"},
      // Ended, but what it started still holds its error stream.
      {"sleep 60 & echo left >&2",
       "device console: disable *vid_1fc9* did not end within 1 s: left"},
      {"kill -SEGV $$",
       "device console: disable *vid_1fc9* failed (killed by SIGSEGV)"},
  };
  dov::test::TempDir dir("dov-console");
  const auto tool = dir / "devcon";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::ofstream(tool) << "#!/bin/sh\n" << c.script << "\n";
    ::chmod(tool.c_str(), 0700);
    TWatchedDeviceConsole console(tool, nullptr, 300ms);
    const auto start = std::chrono::steady_clock::now();
    console.Start(kDisableDevice);
    const std::vector<std::string> warnings = console.Warnings();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
  }
}

}  // namespace
}  // namespace dov::flash
