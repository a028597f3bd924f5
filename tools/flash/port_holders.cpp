/*
 * Joins port holders into one phrase such as "name (pid N)" separated by commas, or a generic
 * wording when there are none.
 */
#include "port_holders.h"

namespace dov::flash {

std::string HolderNames(const std::vector<TPortHolder>& holders) {
  if (holders.empty()) return "another program";
  std::string text;
  for (const TPortHolder& holder : holders) {
    if (!text.empty()) text += ", ";
    text += holder.Name + " (pid " + std::to_string(holder.Pid) + ")";
  }
  return text;
}

}  // namespace dov::flash
