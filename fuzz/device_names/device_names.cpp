// The names Windows opens as devices, as the trace file and the image
// reader judge them: the input is UTF-16 text, two bytes a character.
// Whatever the text, a last part is judged the same behind any folder, and
// an extension never makes a device name a file.
#include <string>

#include "fuzz_support.h"
#include "updater/device_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::u16string name;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    name.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  const bool device = dov::NamesWindowsDevice(name);
  if (name.find_first_of(u"\\/:") != std::u16string::npos) return 0;
  FUZZ_CHECK(dov::NamesWindowsDevice(u"C:\\logs\\" + name) == device);
  if (device) FUZZ_CHECK(dov::NamesWindowsDevice(name + u".txt"));
  return 0;
}
