#include "updater/device_name.h"

namespace dov {

bool NamesSystemDevice(const std::filesystem::path& path) {
  return NamesWindowsDevice(path.u16string());
}

}  // namespace dov
