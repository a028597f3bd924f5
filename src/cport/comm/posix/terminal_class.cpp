#include "cport/comm/posix/terminal_class.h"

#include <sys/sysmacros.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace cport::comm::posix {
namespace {

// /dev/tty, /dev/console and /dev/ptmx.
constexpr unsigned kAliasMajor = 5;

// A field that is a decimal number and nothing else: no sign, no spaces, in
// range (a "-1" must not wrap round to the largest number).
bool Unsigned(std::string_view text, unsigned& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// A line of /proc/tty/drivers: name, node, major, minors ("0" or
// "0-1048575"), type. "system" types are the aliases; "pty:master" the far
// ends of pseudo-terminals.
bool ListedPortDriver(const std::string& line, unsigned major, unsigned minor) {
  std::istringstream fields(line);
  std::string name, node, listed, minors, type;
  if (!(fields >> name >> node >> listed >> minors >> type)) return false;
  if (type.starts_with("system") || type == "pty:master") return false;
  const auto dash = minors.find('-');
  const std::string_view last_minor =
      dash == std::string::npos ? std::string_view(minors)
                                : std::string_view(minors).substr(dash + 1);
  unsigned listed_major = 0, first = 0, last = 0;
  return Unsigned(listed, listed_major) && listed_major == major &&
         Unsigned(std::string_view(minors).substr(0, dash), first) &&
         Unsigned(last_minor, last) && minor >= first && minor <= last;
}

}  // namespace

bool DriversListPort(std::istream& drivers, unsigned major, unsigned minor) {
  for (std::string line; std::getline(drivers, line);) {
    if (ListedPortDriver(line, major, minor)) return true;
  }
  return false;
}

bool IsTerminalDevice(dev_t device) {
  const unsigned major = ::major(device);
  const unsigned minor = ::minor(device);
  if (major == kAliasMajor) return false;
  const std::string numbers =
      std::to_string(major) + ":" + std::to_string(minor);
  std::error_code error;
  const auto subsystem = std::filesystem::read_symlink(
      "/sys/dev/char/" + numbers + "/subsystem", error);
  if (!error) return subsystem.filename() == "tty";
  std::ifstream drivers("/proc/tty/drivers");
  return DriversListPort(drivers, major, minor);
}

}  // namespace cport::comm::posix
