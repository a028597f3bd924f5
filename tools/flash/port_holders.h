// Which programs have a serial port open: to say who holds a busy port
// ("COM3 (/dev/ttyACM0) is in use by ModemManager (pid 812)"), and to warn
// when another program has the port open beside the update (a prober that
// takes no lock), whose bytes would reach the device between the update's.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace dov::flash {

struct TPortHolder {
  long Pid = 0;
  std::string Name;  // the program's name as the system keeps it
};

// The holders of each device in `devices`, found as fuser finds them: every
// process whose descriptors this user may see (others are passed over),
// other than this one; by process id. The process that is the far end of a
// pseudo-terminal (it holds its master) is the device itself, not a holder.
// Linux reads /proc; Windows cannot tell and finds none.
std::map<std::string, std::vector<TPortHolder>> PortHolders(
    const std::vector<std::string>& devices);

// Linux: the same from a /proc-like tree at `proc`, leaving out process
// `self`.
std::map<std::string, std::vector<TPortHolder>> ScanHolders(
    const std::filesystem::path& proc, const std::vector<std::string>& devices,
    long self);

// "ModemManager (pid 812)", several joined by ", "; "another program" for
// none found.
std::string HolderNames(const std::vector<TPortHolder>& holders);

}  // namespace dov::flash
