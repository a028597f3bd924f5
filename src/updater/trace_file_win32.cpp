#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <filesystem>

#include "cport/fw/os_error.h"
#include "cport/fw/text.h"
#include "updater/device_name.h"
#include "updater/trace_file.h"

namespace dov {
namespace {

constexpr char kDevice[] = "it is a device, not a file";

std::string LastError() {
  return cport::fw::ToUtf8(cport::fw::SysErrorMessage(::GetLastError()));
}

// Why what an open gave is no place for a trace, or "" when it is a file.
std::string Refusal(HANDLE file) {
  const std::string kind = OpenedFileKind(file);
  return kind.empty() ? kind : "it is " + kind + ", not a file";
}

}  // namespace

int OpenTraceFile(const std::string& path, std::span<const std::string> avoid,
                  std::string& error) {
  const auto refuse = [&](const std::string& why) {
    error = "cannot write " + path + ": " + why;
    return -1;
  };
  const std::u16string name = cport::fw::FromUtf8(path);
  // Told by the name alone: opening a serial port has effects of its own
  // (the device being flashed among them).
  const std::filesystem::path file(name);
  if (NamesWindowsDevice(name)) return refuse(kDevice);
  const std::wstring wide = file.wstring();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return refuse("it is a folder");
  }
  std::error_code ignored;
  for (const std::string& other : avoid) {
    if (std::filesystem::equivalent(
            file, std::filesystem::path(cport::fw::FromUtf8(other)), ignored)) {
      return refuse("it is " + other + ", which this run reads");
    }
  }
  // Not emptied by the open: what it must not be is refused untouched.
  const HANDLE handle = ::CreateFileW(
      wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return refuse(LastError());
  std::string why = Refusal(handle);
  if (why.empty() && !::SetEndOfFile(handle)) why = LastError();
  const int fd = why.empty()
                     ? ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                         _O_WRONLY | _O_BINARY)
                     : -1;
  if (fd < 0) {
    ::CloseHandle(handle);
    return refuse(why.empty() ? "no descriptor is left for it" : why);
  }
  return fd;
}

}  // namespace dov
