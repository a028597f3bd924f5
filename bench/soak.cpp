// Soak: whether anything the program holds grows with use. Cycles of open,
// configure, write, read, asynchronous transfer, event delivery and close
// of a TComPort on a pseudo-terminal, in each delivery mode, then updates of
// the dialog logic on the fake port and the fake clock. Open descriptors,
// threads and resident memory are read at the start, every --every cycles
// and every --update-every updates; the verdict is "flat" when at the end
// descriptors and threads are where they started and resident memory is
// within --allowance-kib of where it started.
//   soak [--cycles N] [--updates N] [--every N] [--update-every N]
//        [--allowance-kib K]
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "cport/comm/fake/fake_comm.h"
#include "cport/comport.h"
#include "cport/fw/headless_application.h"
#include "far_end.h"
#include "support/fake_clock.h"
#include "support/silent_controls.h"
#include "support/temp_dir.h"
#include "updater/form4.h"

namespace {

using namespace std::chrono_literals;

struct Usage {
  long fds = 0;
  long threads = 0;
  long rssKib = 0;
};

Usage Measure() {
  Usage u;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    ++u.fds;
  }
  --u.fds;  // the directory iterator's own
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) u.threads = std::stol(line.substr(8));
    if (line.starts_with("VmRSS:")) u.rssKib = std::stol(line.substr(6));
  }
  return u;
}

struct Sample {
  std::string phase;
  long done;
  Usage usage;
};

void Print(const Sample& s) {
  std::printf("| %s | %ld | %ld | %ld | %ld |\n", s.phase.c_str(), s.done,
              s.usage.fds, s.usage.threads, s.usage.rssKib);
  std::fflush(stdout);
}

// The far end reads exactly `count` bytes (5 s at most).
void Expect(const bench::Far& far, std::size_t count) {
  std::vector<char> buffer(count);
  std::size_t got = 0;
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (got < count && std::chrono::steady_clock::now() < end) {
    pollfd p{far.Fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(far.Fd(), buffer.data() + got, count - got);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  if (got != count) throw std::runtime_error("far end: bytes missing");
}

void Send(const bench::Far& far, const char* bytes, std::size_t count) {
  if (::write(far.Fd(), bytes, count) != static_cast<ssize_t>(count))
    throw std::runtime_error("far end: write failed");
}

// One cycle on the pseudo-terminal: a new port object, opened, configured,
// a blocking and an asynchronous write, a notification of received bytes
// and a blocking and an asynchronous read, closed and destroyed.
class PortCycle {
 public:
  PortCycle(cport::fw::HeadlessApplication& app, const bench::Far& far)
      : app_(app), far_(far) {}

  void Run(cport::TSyncMethod mode) {
    cport::TComPort port(nullptr);
    port.SetPort(far_.Names().comName.substr(4));
    port.SetSyncMethod(mode);
    port.SetOnRxChar([this](cport::fw::TObject*, std::int32_t) {
      std::lock_guard guard(lock_);
      ++notified_;
      arrived_.notify_one();
    });
    port.Open();
    port.SetBaudRate(cport::br115200);
    port.SetDataBits(cport::dbEight);
    port.Parity().SetBits(cport::prNone);
    port.SetStopBits(cport::sbOneStopBit);
    port.Timeouts().SetReadTotalConstant(2000);

    const char out[32] = "soak: thirty-two bytes go out..";
    if (port.Write(out, sizeof out) != sizeof out)
      throw std::runtime_error("short write");
    Expect(far_, sizeof out);
    cport::PAsync async = nullptr;
    cport::AllocAsync(async);
    port.WriteAsync(out, sizeof out, async);
    const std::int32_t wrote = port.WaitForAsync(async);
    Expect(far_, sizeof out);

    const long before = Notified();
    Send(far_, "sixteen bytes in", 16);
    AwaitNotification(mode, before);
    char in[16];
    const std::int32_t read = port.Read(in, sizeof in);
    Send(far_, "sixteen more in.", 16);
    port.ReadAsync(in, sizeof in, async);
    const std::int32_t readAsync = port.WaitForAsync(async);
    cport::ReleaseAsync(async);
    port.Close();
    if (wrote != sizeof out || read != 16 || readAsync != 16)
      throw std::runtime_error("short transfer");
  }

 private:
  long Notified() {
    std::lock_guard guard(lock_);
    return notified_;
  }

  // Until OnRxChar has run once more (5 s at most): on this thread, from
  // the application's messages, or on the event thread.
  void AwaitNotification(cport::TSyncMethod mode, long before) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (Notified() == before && std::chrono::steady_clock::now() < end) {
      if (mode == cport::smNone) {
        std::unique_lock guard(lock_);
        arrived_.wait_until(guard, end, [&] { return notified_ != before; });
      } else {
        app_.WaitForWork(100);
        app_.ProcessMessages();
      }
    }
    if (Notified() == before) throw std::runtime_error("no OnRxChar");
  }

  cport::fw::HeadlessApplication& app_;
  const bench::Far& far_;
  std::mutex lock_;  // guards notified_
  std::condition_variable arrived_;
  long notified_ = 0;
};

// The device console tool: whether it started is not looked at here.
struct NoTool : dov::TToolLauncher {
  void Start(const std::u16string&) override {}
};

// One update, pressed in a dialog of its own on a fake port of its own and
// the fake clock: the dialog keeps its port open after an update, and the
// fake keeps every closed device with what was written to it, which is not
// the program's own growth.
void Update(cport::fw::HeadlessApplication& app) {
  cport::comm::FakeComm comm;
  cport::comm::ScopedApi api{comm};
  dov::testing::FakeTicks ticks;
  dov::testing::FakeIdle idle(ticks, app);
  dov::testing::SilentBar bar;
  dov::testing::SilentLabel label;
  dov::testing::SilentUpDown updown;
  dov::testing::SilentForm formControl;
  NoTool tool;
  dov::TForm4 form(dov::TForm4::TControls{bar, label, updown, formControl},
                   dov::TForm4::TPlatform{ticks, idle, tool});
  form.FormShow(&form);
  form.Dispatch([&] { form.Button8Click(&form); });
  if (comm.Written().size() != 7 + 20480)
    throw std::runtime_error("the update did not send the image");
}

long Option(int argc, char** argv, const char* name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const long cycles = Option(argc, argv, "--cycles", 10000);
  const long updates = Option(argc, argv, "--updates", 1000);
  const long every = Option(argc, argv, "--every", 1000);
  const long updateEvery = Option(argc, argv, "--update-every", 100);
  const long allowanceKib = Option(argc, argv, "--allowance-kib", 1024);

  const dov::test::TempDir folder("soak");
  const std::filesystem::path& prefix = folder.Path();
  std::filesystem::create_directories(prefix / "dosdevices");
  ::setenv("WINEPREFIX", prefix.c_str(), 1);

  std::vector<Sample> samples;
  int status = 0;
  try {
    cport::fw::HeadlessApplication app;
    const bench::Far far(prefix / "dosdevices", bench::kFirstPort);
    PortCycle cycle(app, far);
    std::printf("| phase | done | fds | threads | RSS KiB |\n");
    std::printf("|---|---|---|---|---|\n");
    samples.push_back({"start", 0, Measure()});
    Print(samples.back());
    const std::pair<const char*, cport::TSyncMethod> modes[] = {
        {"smThreadSync", cport::smThreadSync},
        {"smWindowSync", cport::smWindowSync},
        {"smNone", cport::smNone}};
    for (const auto& [name, mode] : modes) {
      for (long i = 1; i <= cycles; ++i) {
        cycle.Run(mode);
        if (i % every == 0 || i == cycles) {
          samples.push_back({name, i, Measure()});
          Print(samples.back());
        }
      }
    }
    for (long i = 1; i <= updates; ++i) {
      Update(app);
      if (i % updateEvery == 0 || i == updates) {
        samples.push_back({"updates", i, Measure()});
        Print(samples.back());
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "soak: %s\n", error.what());
    status = 1;
  }
  if (status != 0 || samples.size() < 2) return 1;

  const Usage& start = samples.front().usage;
  const Usage& end = samples.back().usage;
  const bool flat = end.fds == start.fds && end.threads == start.threads &&
                    end.rssKib - start.rssKib <= allowanceKib;
  std::printf(
      "\nfrom start to end: fds %+ld, threads %+ld, RSS %+ld KiB "
      "(allowance %ld KiB): %s\n",
      end.fds - start.fds, end.threads - start.threads,
      end.rssKib - start.rssKib, allowanceKib, flat ? "flat" : "NOT FLAT");
  return flat ? 0 : 1;
}
