/*
 * Builds the bytes of a complete update and judges a failure's message against the run's fault.
 */
#include "sweep_world.h"

#include "firmware/firmware_image.h"

namespace dov::faults {

std::string UpdateStream() {
  return "BootUp@" + std::string(FirmwareImage.begin(), FirmwareImage.end());
}

void JudgeMessage(const TSweepComm& comm, const TFault& fault,
                  const std::string& message, std::vector<std::string>& wrong) {
  // A fault never met is wrong whatever the text. Otherwise a short write needs "cut short", and
  // any other fault needs "(Error: N)".
  if (comm.FaultedCall().empty()) {
    wrong.push_back("failed with its fault never met: " + message);
  } else if (fault.Short) {
    if (message.find("cut short") == std::string::npos)
      wrong.push_back("a transfer cut short was reported as: " + message);
  } else if (message.find("(Error: " + std::to_string(fault.Error) + ")") ==
             std::string::npos) {
    wrong.push_back("the message lacks the system's number " +
                    std::to_string(fault.Error) + ": " + message);
  }
}

}  // namespace dov::faults
