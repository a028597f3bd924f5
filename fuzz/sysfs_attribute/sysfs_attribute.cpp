// sysfs attributes as --list and devcon read them: from a file, bounded,
// first line only, and the USB ids taken from them.
#include "sysfs_attribute.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "support/temp_dir.h"
#include "usb_devices.h"

namespace fs = std::filesystem;

// Writes each input to a file, reads it back as an attribute and checks it against the input's
// first line, then checks any USB id taken from that attribute.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const dov::test::TempDir folder("dov-fuzz", dov::fuzz::ScratchBase());
  const std::string_view contents = dov::fuzz::Text(data, size);
  const fs::path file = folder.Path() / "serial";
  // trunc drops the previous input's bytes, since the static folder keeps one file for the whole
  // run.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));

  const std::string attribute = dov::tools::ReadAttribute(file);
  // An input longer than kMaxAttributeSize must read as empty, not cut short.
  FUZZ_CHECK(attribute == (size <= dov::tools::kMaxAttributeSize
                               ? dov::tools::FirstLine(contents)
                               : std::string_view()));
  FUZZ_CHECK(attribute.find('\n') == std::string::npos);
  if (const auto id = devcon::UsbId(attribute)) {
    // Any id found must be four hex digits, none of them lowercase.
    FUZZ_CHECK(id->size() == 4);
    for (const char c : *id)
      FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(c)) &&
                 !std::islower(static_cast<unsigned char>(c)));
  }
  return 0;
}
