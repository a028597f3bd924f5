// The jobs the fault sweep runs: the update as the dialog drives it,
// dov-flash for one device and for a gang, and the serial component's main
// paths in each delivery mode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cport/types.h"
#include "fault_sweep.h"
#include "flasher.h"

namespace dov::faults {

// Two presses of "Update" on the dialog logic, with fake controls and a
// fake clock: the first meets the fault, the second must send the image.
TRunResult UpdateJob(const TFault& fault);

// One device's dov-flash run on COM<port> as --json reports it; the report
// goes to `json`.
TRunResult FlashJob(const TFault& fault, std::uint8_t port, std::string& json);

// The gang's option that gives COM2 the fault, and the fault an option
// gives `port` (none when it names another port).
std::string FaultOption(const TFault& fault);
TFault FaultOf(const std::string& option, std::uint8_t port);

// A gang of three devices, each in a process of `device` (the sweep's
// stand-in for dov-flash), the fault met by the middle one.
TRunResult GangJob(const TFault& fault, const std::filesystem::path& device);

// Open, settings while open, blocking, overlapped and text transfers,
// notifications delivered with `sync`, a link, and close; then the port
// must open again.
TRunResult ComponentJob(const TFault& fault, cport::TSyncMethod sync);

}  // namespace dov::faults
