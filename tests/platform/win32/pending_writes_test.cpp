// A write that the system leaves pending for ever must not hold its waiter:
// here a write into a pipe that nobody reads, which answers no serial
// status query, as a device that is gone does not. The wait ends within a
// bound, and the write fails with the system's reason, not as cancelled.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <vector>

#include "cport/comm/comm_api.h"

namespace cport::comm {
namespace {

using namespace std::chrono_literals;

Handle Of(HANDLE h) { return reinterpret_cast<Handle>(h); }

TEST(PendingWrites, AWriteWhoseDeviceNoLongerAnswersFailsWithinABound) {
  const wchar_t name[] = L"\\\\.\\pipe\\dov-pending-writes-test";
  const HANDLE server =
      CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                       PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const HANDLE client =
      CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  CommApi& api = PlatformApi();
  Overlapped ov{};
  ov.hEvent = api.CreateEventW(true, false);
  const std::vector<char> bytes(1 << 20);
  std::uint32_t written = 0;
  ASSERT_FALSE(api.WriteFile(Of(client), bytes.data(),
                             static_cast<std::uint32_t>(bytes.size()), &written,
                             &ov));
  ASSERT_EQ(api.GetLastError(), kErrorIoPending);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(api.WaitForSingleObject(ov.hEvent, kInfinite), kWaitObject0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_FALSE(api.GetOverlappedResult(Of(client), &ov, &written, false));
  const std::uint32_t error = api.GetLastError();
  EXPECT_NE(error, kErrorSuccess);
  EXPECT_NE(error, kErrorIoIncomplete);
  EXPECT_NE(error, kErrorOperationAborted);

  api.CloseHandle(ov.hEvent);
  CloseHandle(client);
  CloseHandle(server);
}

}  // namespace
}  // namespace cport::comm
