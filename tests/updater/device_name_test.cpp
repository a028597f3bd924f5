// The names Windows opens as devices: a trace or an image named so is
// refused before anything is opened.
#include "updater/device_name.h"

#include <gtest/gtest.h>

#include <string>

namespace dov {
namespace {

TEST(WindowsDeviceName, TellsDevicesFromFiles) {
  const std::u16string devices[] = {u"CON",
                                    u"nul",
                                    u"Aux",
                                    u"PRN",
                                    u"CONIN$",
                                    u"conout$",
                                    u"COM1",
                                    u"com9",
                                    u"LPT3",
                                    u"COM\u00B9",
                                    u"NUL.txt",
                                    u"nul .log",
                                    u"COM3:",
                                    u"C:\\logs\\com3.log",
                                    u"logs/NUL",
                                    u"C:NUL",
                                    u"\\\\.\\COM12",
                                    u"//./com3",
                                    u"\\\\?\\GLOBALROOT\\Device\\Serial0",
                                    u"\\\\.\\pipe\\x",
                                    u"\\\\.\\C:",
                                    u"\\\\?\\C:\\logs\\CON"};
  // The failure message narrows each UTF-16 unit to a char, which is enough to tell the cases
  // apart.
  for (const std::u16string& name : devices) {
    EXPECT_TRUE(NamesWindowsDevice(name))
        << std::string(name.begin(), name.end());
  }
  // Each entry must count as a file: the empty name, COM0 and COM10, names that only contain or
  // start with a reserved word, a reserved word as a folder rather than the last part, a drive
  // path under \\?\, a UNC share, a bare drive, and a non-ASCII name.
  const std::u16string files[] = {u"",
                                  u"trace.log",
                                  u"COM",
                                  u"COM10",
                                  u"COM0",
                                  u"LPT",
                                  u"CONSOLE",
                                  u"NULL",
                                  u"com1x",
                                  u"x.CON",
                                  u"CON\\trace.log",
                                  u"C:\\COM3\\t.log",
                                  u"\\\\?\\C:\\logs\\trace.log",
                                  u"\\\\.\\UNC\\host\\share\\t.log",
                                  u"\\\\host\\share\\trace.log",
                                  u"C:",
                                  u"\u0436\u0443\u0440\u043D\u0430\u043B.log"};
  for (const std::u16string& name : files) {
    EXPECT_FALSE(NamesWindowsDevice(name))
        << std::string(name.begin(), name.end());
  }
}

}  // namespace
}  // namespace dov
