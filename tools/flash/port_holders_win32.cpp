#include "port_holders.h"

namespace dov::flash {

// Windows names no holder of a device to an ordinary program.
std::map<std::string, std::vector<TPortHolder>> PortHolders(
    const std::vector<std::string>&) {
  return {};
}

}  // namespace dov::flash
