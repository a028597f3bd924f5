// The holders of a port as read from /proc: process folders by any name,
// program names of any bytes and length, and a pseudo-terminal master's
// fdinfo of any text. The input is a list of processes separated by NUL
// bytes, each "NAME\nCOMM\x01FDINFO": a folder NAME whose descriptor 3 is
// the null device (the port) and descriptor 4 a pseudo-terminal master
// with that fdinfo text.
#include "port_holders.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

constexpr std::size_t kMostProcesses = 8;
constexpr long kSelf = 1;
// The longest folder name the file system takes; a longer one is not a
// process the scanner could meet.
constexpr std::size_t kLongestName = 255;

void Write(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const dov::test::TempDir folder("dov-fuzz", dov::fuzz::ScratchBase());
  const fs::path proc = folder.Path() / "proc";
  std::error_code ignored;
  fs::remove_all(proc, ignored);
  fs::create_directory(proc);

  std::size_t made = 0;
  for (const std::string& record :
       dov::fuzz::Words(dov::fuzz::Text(data, size))) {
    if (made == kMostProcesses) break;
    const std::string name = record.substr(0, record.find('\n'));
    if (name.empty() || name == "." || name == ".." ||
        name.size() > kLongestName || name.find('/') != std::string::npos ||
        fs::exists(proc / name)) {
      continue;
    }
    const std::string rest =
        record.size() > name.size() ? record.substr(name.size() + 1) : "";
    const std::size_t split = std::min(rest.find('\x01'), rest.size());
    const fs::path process = proc / name;
    fs::create_directories(process / "fd");
    fs::create_directories(process / "fdinfo");
    Write(process / "comm", std::string_view(rest).substr(0, split));
    Write(process / "fdinfo" / "4",
          split < rest.size() ? std::string_view(rest).substr(split + 1) : "");
    fs::create_symlink("/dev/null", process / "fd" / "3");
    fs::create_symlink("/dev/ptmx", process / "fd" / "4");
    ++made;
  }

  const auto found = dov::flash::ScanHolders(proc, {"/dev/null"}, kSelf);
  FUZZ_CHECK(found.size() <= 1);
  std::set<long> pids;
  for (const auto& [device, holders] : found) {
    FUZZ_CHECK(device == "/dev/null");
    FUZZ_CHECK(holders.size() <= made);
    for (const dov::flash::TPortHolder& holder : holders) {
      FUZZ_CHECK(holder.Pid > 0 && holder.Pid != kSelf);
      FUZZ_CHECK(pids.insert(holder.Pid).second);
      FUZZ_CHECK(pids.size() == 1 || *pids.rbegin() == holder.Pid);
      FUZZ_CHECK(!holder.Name.empty());
      FUZZ_CHECK(holder.Name.find('\n') == std::string::npos);
      FUZZ_CHECK(holder.Name.size() <= 4096);
    }
  }
  return 0;
}
