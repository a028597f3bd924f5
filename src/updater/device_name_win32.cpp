#include <windows.h>

#include "updater/device_name.h"

namespace dov {

std::string SpecialFileKind(const std::filesystem::path& path) {
  if (NamesWindowsDevice(path.u16string())) return "a device";
  // Opened for no access at all: nothing is read, nothing is started.
  const HANDLE handle = ::CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const DWORD type = ::GetFileType(handle);
  ::CloseHandle(handle);
  if (type == FILE_TYPE_CHAR) return "a device";
  if (type == FILE_TYPE_PIPE) return "a pipe";
  return {};
}

}  // namespace dov
