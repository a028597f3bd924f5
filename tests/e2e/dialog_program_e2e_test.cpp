// The Linux dialog as a program on an X server of the test's own, driven as
// a user drives it (its "Update" button clicked with xdotool), against the
// device simulator: what the session ending or the display going away
// mid-update leaves behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cport/comm/comm_api.h"
#include "cport/fw/text.h"
#include "e2e_support.h"
#include "updater/form4_layout.h"

namespace e2e {
namespace {

constexpr milliseconds kStartBound(30000);
// The longest pause of an update is 2 s; its end and the closing follow.
constexpr milliseconds kStopBound(10000);

// Xvfb on a display number it picks itself.
class XServer {
 public:
  explicit XServer(const TempPrefix& prefix)
      : prefix_(prefix),
        process_("/usr/bin/Xvfb",
                 {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten",
                  "tcp"},
                 prefix.Path(), prefix.Path() / "xvfb", false) {}
  // ":N" once a client has connected to it, or "" when none could within
  // the bound (Errors says why).
  std::string Display() {
    if (!WaitForText([this] { return process_.Output(); }, "\n", kStartBound))
      return "";
    std::string display = ":" + process_.Output();
    display.pop_back();
    const bool connects = WaitUntil(
        [&] {
          Process client("/usr/bin/xdpyinfo", {"-display", display},
                         prefix_.Path(), prefix_.Path() / "xdpyinfo", false);
          return client.Wait(kStartBound) == 0;
        },
        kStartBound);
    return connects ? display : "";
  }
  // What the server and the last client said.
  std::string Errors() const {
    return process_.Errors() + ReadFile(prefix_.Path() / "xdpyinfo.err");
  }
  // Ended as a server ends: its lock and socket go with it, so the next
  // server that takes the same display number is the one clients reach.
  ~XServer() {
    Stop();
    process_.Wait(kStartBound);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  void Stop() { process_.Signal(SIGTERM); }

 private:
  const TempPrefix& prefix_;
  Process process_;
};

// Sets environment variables for a test and, when it ends, gives each back
// the value it had before, or unsets it when it had none.
class Environment {
 public:
  Environment() = default;
  ~Environment() {
    for (const auto& [name, value] : earlier_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  void Set(const std::string& name, const std::string& value) {
    if (!earlier_.contains(name)) {
      const char* earlier = std::getenv(name.c_str());
      earlier_.emplace(
          name, earlier ? std::optional<std::string>(earlier) : std::nullopt);
    }
    setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::optional<std::string>> earlier_;
};

class DialogProgramE2E : public ::testing::Test {
 protected:
  DialogProgramE2E() {
    // The reset finds no device in an empty device tree and goes unseen.
    fs::create_directories(prefix.Path() / "sys" / "bus" / "usb" / "devices");
    environment.Set("DOV_SYSFS_ROOT", (prefix.Path() / "sys").string());
    environment.Set("DOV_LOG", trace.string());
    environment.Set("QT_QPA_PLATFORM", "xcb");
  }

  // An X server of the test's own, the simulator on COM3 and the dialog on
  // that display.
  struct Session {
    std::optional<XServer> x;
    std::optional<Simulator> device;
    std::optional<Process> dialog;
  };

  // Starts the session, presses "Update" and waits until the image streams.
  void StartUpdate(Session& session) {
    const std::string display = session.x.emplace(prefix).Display();
    ASSERT_NE(display, "") << session.x->Errors();
    environment.Set("DISPLAY", display);
    environment.Set("WINEPREFIX", prefix.Path().string());
    ASSERT_TRUE(session.device.emplace(prefix, 3).WaitReady());
    Process& dialog =
        session.dialog.emplace(DOV_QT, std::vector<std::string>{},
                               prefix.Path(), prefix.Path() / "dov");
    const std::string title = cport::fw::ToUtf8(dov::form4::kCaption);
    std::string window;
    ASSERT_TRUE(WaitForText(
        [&] {
          Process search("/usr/bin/xdotool", {"search", "--name", title},
                         prefix.Path(), prefix.Path() / "search", false);
          search.Wait(kStartBound);
          window = search.Output();
          return window;
        },
        "\n", kStartBound))
        << dialog.Errors() << session.x->Errors();
    window.resize(window.find('\n'));
    const dov::form4::TRect button = dov::form4::kButton8;
    Process click(
        "/usr/bin/xdotool",
        {"mousemove", "--window", window,
         std::to_string(button.Left + button.Width / 2),
         std::to_string(button.Top + button.Height / 2), "click", "1"},
        prefix.Path(), prefix.Path() / "click", false);
    ASSERT_EQ(click.Wait(kStartBound), 0) << click.Errors();
    // Some 3 KiB of the image, as the trace counts its writes.
    ASSERT_TRUE(
        WaitUntil([&] { return Writes(ReadFile(trace)) >= 96; }, kStartBound))
        << dialog.Errors() << ReadFile(trace);
  }

  // The whole writes of 32 bytes that `text`, a trace, shows.
  static int Writes(const std::string& text) {
    const std::string write = "write: 32 bytes\n";
    int count = 0;
    for (std::size_t at = text.find(write); at != std::string::npos;
         at = text.find(write, at + write.size())) {
      ++count;
    }
    return count;
  }

  // The bytes "after N bytes" in `text` names, or -1.
  static long After(const std::string& text) {
    std::smatch match;
    const std::regex after("after ([0-9]+) bytes");
    return std::regex_search(text, match, after) ? std::stol(match[1]) : -1;
  }

  // The port was let go: another program opens it.
  static bool Released() {
    cport::comm::CommApi& api = cport::comm::PlatformApi();
    const cport::comm::Handle port = api.CreateFileW(
        u"\\\\.\\COM3", cport::comm::kGenericRead | cport::comm::kGenericWrite,
        0, cport::comm::kOpenExisting, cport::comm::kFileFlagOverlapped);
    if (port == cport::comm::kInvalidHandle) return false;
    api.CloseHandle(port);
    return true;
  }

  // What the device got ends with a whole write: the image bytes of the
  // count the dialog reports, in writes of 32.
  static void ExpectWholeWrites(const std::string& sim, long sent) {
    EXPECT_EQ(JsonField(sim, "odd_writes"), "[]") << sim;
    EXPECT_EQ(JsonField(sim, "bytes_received"), std::to_string(sent - 7))
        << sim;
  }

  Environment environment;
  TempPrefix prefix;
  fs::path trace = prefix.Path() / "trace";
};

// Shutdown and logout: the update stops at its next pause, the port is
// released and the program ends as the signal would have ended it.
TEST_F(DialogProgramE2E, TheSessionEndingStopsTheUpdateAtAPause) {
  for (const auto& [signal, code] :
       {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    SCOPED_TRACE(signal);
    Session session;
    ASSERT_NO_FATAL_FAILURE(StartUpdate(session));
    Process& dialog = *session.dialog;

    dialog.Signal(signal);
    EXPECT_EQ(dialog.Wait(kStopBound), code) << dialog.Errors();
    const long sent = After(dialog.Errors());
    EXPECT_GT(sent, 7) << dialog.Errors();
    EXPECT_LT(sent, 20487);
    EXPECT_NE(ReadFile(trace).find("update: interrupted after " +
                                   std::to_string(sent) + " bytes"),
              std::string::npos)
        << ReadFile(trace);
    EXPECT_TRUE(Released());
    ExpectWholeWrites(session.device->Report(milliseconds(0)), sent);
  }
}

// The X server going away: the program says why and after how much, and
// lets go of the port before the toolkit ends it.
TEST_F(DialogProgramE2E, LosingTheDisplaySaysHowFarTheUpdateCame) {
  Session session;
  ASSERT_NO_FATAL_FAILURE(StartUpdate(session));
  Process& dialog = *session.dialog;

  session.x->Stop();
  EXPECT_EQ(dialog.Wait(kStopBound), 1) << dialog.Errors();
  const long sent = After(dialog.Errors());
  EXPECT_GT(sent, 7) << dialog.Errors();
  EXPECT_NE(dialog.Errors().find("DOV: the display went away after"),
            std::string::npos)
      << dialog.Errors();
  EXPECT_NE(ReadFile(trace).find("the display went away after " +
                                 std::to_string(sent) + " bytes"),
            std::string::npos)
      << ReadFile(trace);
  EXPECT_TRUE(Released());
  ExpectWholeWrites(session.device->Report(milliseconds(0)), sent);
}

}  // namespace
}  // namespace e2e
