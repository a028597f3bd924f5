// Who has a port open, read from a /proc-like tree: the processes whose
// descriptors lead to the device, by name and number, with the far end of a
// pseudo-terminal (the device itself) and this process left out.
#include "port_holders.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace dov::flash {
namespace {

namespace fs = std::filesystem;

class PortHoldersTest : public ::testing::Test {
 protected:
  // Process `pid`, named `name`, with descriptor `fd` leading to `target`
  // (and the fdinfo text `fdinfo`, when given).
  void Holds(const std::string& pid, const std::string& name, int fd,
             const fs::path& target, const std::string& fdinfo = "") {
    const fs::path process = proc / pid;
    fs::create_directories(process / "fd");
    fs::create_directories(process / "fdinfo");
    std::ofstream(process / "comm") << name;
    fs::create_symlink(target, process / "fd" / std::to_string(fd));
    if (!fdinfo.empty()) {
      std::ofstream(process / "fdinfo" / std::to_string(fd)) << fdinfo;
    }
  }
  std::vector<TPortHolder> Of(const std::string& device) {
    return ScanHolders(proc, {device}, 1)[device];
  }

  dov::test::TempDir dir{"dov-proc"};
  fs::path proc = dir.Path();
};

TEST_F(PortHoldersTest, FindsTheProcessesThatHoldTheDevice) {
  Holds("812", "ModemManager\n", 7, "/dev/null");
  Holds("40", "minicom\n", 3, "/dev/null");
  Holds("41", "cat\n", 0, "/dev/zero");  // another device
  Holds("1", "self\n", 5, "/dev/null");  // this process
  Holds("x12", "not a process\n", 5, "/dev/null");
  Holds("0812", "not a process either\n", 5, "/dev/null");
  fs::create_directories(proc / "77");  // descriptors it may not see
  EXPECT_EQ(HolderNames(Of("/dev/null")),
            "minicom (pid 40), ModemManager (pid 812)");
  EXPECT_TRUE(Of("/dev/full").empty());
  EXPECT_EQ(HolderNames({}), "another program");
  // What is not a device has no holders.
  EXPECT_TRUE(Of(proc.string()).empty());
}

TEST_F(PortHoldersTest, TheFarEndOfAPseudoTerminalIsTheDeviceNotAHolder) {
  int master = -1;
  int slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string index =
      std::string(name).substr(std::string(name).rfind('/') + 1);
  Holds("50", "dov-devsim\n", 4, name);
  Holds("50", "dov-devsim\n", 3, "/dev/ptmx",
        "pos:\t0\ntty-index:\t" + index + "\n");
  Holds("51", "prober\n", 9, name);
  // The master of another pseudo-terminal does not make one the far end.
  Holds("52", "screen\n", 2, name);
  Holds("52", "screen\n", 3, "/dev/ptmx", "tty-index:\t99999\n");
  EXPECT_EQ(HolderNames(Of(name)), "prober (pid 51), screen (pid 52)");
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace dov::flash
