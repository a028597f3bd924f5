// A device console tool that misbehaves as DOV_TOOL_FAULT says: "hang"
// never ends, "crash" ends in an access violation (held open by the
// system's crash handler). It says a line on its error stream first.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main() {
  const char* fault = std::getenv("DOV_TOOL_FAULT");
  std::fputs("devcon: switching\n", stderr);
  std::fflush(stderr);
  if (fault != nullptr && std::string_view(fault) == "crash") {
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0,
                   nullptr);
  }
  Sleep(INFINITE);
  return 0;
}
