#include "updater/device_name.h"

namespace dov {

// Devices have names like any file here; what a path is shows in its
// status.
std::string SpecialFileKind(const std::filesystem::path&) { return {}; }

}  // namespace dov
