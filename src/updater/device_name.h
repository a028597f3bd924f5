// Names that Windows opens as a device instead of a file: a trace or an
// image named so would be written into, or read from, a serial port, the
// console or the null device.
#pragma once

#include <filesystem>
#include <string_view>

namespace dov {

// Whether Windows takes `path` for a device: its last part a reserved name
// (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9, in any case,
// with any extension, trailing blanks or a colon), or the whole path in the
// device namespace (\\.\COM12, \\?\GLOBALROOT\...) other than a drive's or
// a share's file. Pure text: true on any system, for a Windows path.
bool NamesWindowsDevice(std::u16string_view path);

// Whether this system opens `path` as a device by its name alone: on
// Windows as NamesWindowsDevice; elsewhere a name is only a name.
bool NamesSystemDevice(const std::filesystem::path& path);

}  // namespace dov
