/*
 * Tells devices and pipes from files on Windows: a reserved name decides without any open;
 * otherwise the path is opened for no access and OpenedFileKind reads the handle's type.
 */
#include <windows.h>

#include "updater/device_name.h"

namespace dov {

std::string SpecialFileKind(const std::filesystem::path& path) {
  if (NamesWindowsDevice(path.u16string())) return "a device";
  // Opened for no access at all: nothing is read, nothing is started.
  const HANDLE handle = ::CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A path that fails to open, one that names nothing included, gets "".
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::string kind = OpenedFileKind(handle);
  ::CloseHandle(handle);
  return kind;
}

std::string OpenedFileKind(void* handle) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return {};
    case FILE_TYPE_PIPE:
      return "a pipe";
    default:
      return "a device";
  }
}

}  // namespace dov
