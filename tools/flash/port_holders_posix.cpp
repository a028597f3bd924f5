/*
 * Finds which other processes have given serial device nodes open, by scanning a /proc-like tree
 * the way fuser does. ScanHolders first stats each requested path to learn its character device
 * number. It then walks every numeric process folder and stats each entry under its fd folder,
 * matching device numbers. Along the way it collects the pseudo-terminal indexes of any ptmx
 * masters the process holds, so a process holding the master of a wanted slave is dropped as that
 * slave's far end. Results are keyed by the requested path and sorted by pid; PortHolders runs the
 * scan on /proc, leaving out this process.
 */
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>

#include "port_holders.h"

namespace dov::flash {
namespace fs = std::filesystem;
namespace {

// What /proc files hold is read this far at most.
constexpr std::size_t kMostRead = 4096;
// UNIX 98 pseudo-terminal slaves, and the master multiplexer.
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;

std::string ReadSome(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // One read into a buffer of kMostRead bytes, then trimmed to what arrived; an unopenable file
  // reads nothing, so the result is "".
  std::string text(kMostRead, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(
      static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return text;
}

// A process's folder name: a number in its one written form, so that no two
// folders ("9", "09") name one process.
std::optional<long> Number(std::string_view text) {
  // A leading zero rejects "09" and also "0", so only canonical positive numbers name a process.
  if (text.empty() || text.front() == '0') return std::nullopt;
  long value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing characters, as in "12a" or "self".
  if (error != std::errc() || end != text.data() + text.size() || value <= 0)
    return std::nullopt;
  return value;
}

// The pseudo-terminal's number of a slave device, or nothing.
std::optional<long> PtyIndex(dev_t device) {
  const unsigned number = major(device);
  if (number < kFirstPtyMajor || number > kLastPtyMajor) return std::nullopt;
  // Each slave major holds 256 minors, so major 137 minor 5 gives (137 - 136) * 256 + 5 = 261.
  return static_cast<long>((number - kFirstPtyMajor) * 256 + minor(device));
}

// The "tty-index:" line of a master's fdinfo: which pseudo-terminal it is.
std::optional<long> MasterIndex(const std::string& fdinfo) {
  constexpr std::string_view kKey = "tty-index:";
  const std::size_t at = fdinfo.find(kKey);
  if (at == std::string::npos) return std::nullopt;
  std::size_t from = at + kKey.size();
  // Blanks after the key are skipped and only the digits that follow are taken: "tty-index:\t3\n"
  // gives 3.
  while (from < fdinfo.size() && (fdinfo[from] == ' ' || fdinfo[from] == '\t'))
    ++from;
  std::size_t to = from;
  while (to < fdinfo.size() && fdinfo[to] >= '0' && fdinfo[to] <= '9') ++to;
  if (to == from) return std::nullopt;
  long value = 0;
  std::from_chars(fdinfo.data() + from, fdinfo.data() + to, value);
  return value;
}

// The first line of the process's comm file: its program's name.
std::string ProgramName(const fs::path& process) {
  std::string name = ReadSome(process / "comm");
  // find gives npos when there is no newline, and the min then keeps the whole text.
  name.resize(std::min(name.find('\n'), name.size()));
  return name.empty() ? "?" : name;
}

struct TWanted {
  std::string Path;
  dev_t Device;
  std::optional<long> Pty;
};

}  // namespace

std::map<std::string, std::vector<TPortHolder>> ScanHolders(
    const fs::path& proc, const std::vector<std::string>& devices, long self) {
  std::map<std::string, std::vector<TPortHolder>> found;
  std::vector<TWanted> wanted;
  for (const std::string& path : devices) {
    struct stat st {};
    // Paths that cannot be stat'ed or are not character devices are dropped here, so they never
    // appear as keys of the result.
    if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
      wanted.push_back({path, st.st_rdev, PtyIndex(st.st_rdev)});
    }
  }
  // Nothing to match, so /proc is not walked at all.
  if (wanted.empty()) return found;
  std::error_code error;
  // The non-throwing constructor turns an unreadable tree into an empty loop and an empty result.
  for (const fs::directory_entry& entry : fs::directory_iterator(proc, error)) {
    const auto pid = Number(entry.path().filename().string());
    // Non-numeric folders such as "self" are skipped, as is this process.
    if (!pid || *pid == self) continue;
    // Sets, so a process with one device open on several descriptors is listed once for it.
    std::set<std::size_t> holds;
    std::set<long> masters;
    std::error_code hidden;  // another user's process
    // An unreadable fd folder leaves this loop empty, and the process is passed over.
    for (const fs::directory_entry& fd :
         fs::directory_iterator(entry.path() / "fd", hidden)) {
      struct stat st {};
      // stat follows the fd link to the device it names.
      if (::stat(fd.path().c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (st.st_rdev == wanted[i].Device) holds.insert(i);
      }
      // Only the ptmx multiplexer's fdinfo carries a tty-index line naming which pseudo-terminal
      // this master is.
      if (major(st.st_rdev) == kPtmxMajor && minor(st.st_rdev) == kPtmxMinor) {
        const auto index = MasterIndex(
            ReadSome(entry.path() / "fdinfo" / fd.path().filename()));
        if (index) masters.insert(*index);
      }
    }
    for (const std::size_t i : holds) {
      // A slave whose own master this process holds is left out, because this process is the
      // device's far end.
      if (wanted[i].Pty && masters.count(*wanted[i].Pty) != 0) continue;
      found[wanted[i].Path].push_back({*pid, ProgramName(entry.path())});
    }
  }
  // Directory order is unspecified, so each list is sorted by pid.
  for (auto& [path, holders] : found) {
    std::sort(holders.begin(), holders.end(),
              [](const TPortHolder& a, const TPortHolder& b) {
                return a.Pid < b.Pid;
              });
  }
  return found;
}

std::map<std::string, std::vector<TPortHolder>> PortHolders(
    const std::vector<std::string>& devices) {
  return ScanHolders("/proc", devices, static_cast<long>(::getpid()));
}

}  // namespace dov::flash
