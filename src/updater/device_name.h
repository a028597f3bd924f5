// Names that Windows opens as a device instead of a file: a trace or an
// image named so would be written into, or read from, a serial port, the
// console or the null device.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dov {

// Whether Windows takes `path` for a device: its last part a reserved name
// (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9, in any case,
// with any extension, trailing blanks or a colon), or the whole path in the
// device namespace (\\.\COM12, \\?\GLOBALROOT\...) other than a drive's or
// a share's file. Pure text: true on any system, for a Windows path.
bool NamesWindowsDevice(std::u16string_view path);

// What this system takes `path` for when it is neither file nor folder,
// told without reading from it: "a device" (on Windows by a reserved name,
// or as the system reports what the name opens), "a pipe"; "" for anything
// else, a path that names nothing included. Elsewhere than on Windows a
// file's status tells its kind, and this is always "".
std::string SpecialFileKind(const std::filesystem::path& path);

#ifdef _WIN32
// What the system reports an open handle (a HANDLE) to be: "" for a file or
// folder on disk, "a pipe", and "a device" for anything else.
std::string OpenedFileKind(void* handle);
#endif

}  // namespace dov
