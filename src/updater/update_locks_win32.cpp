#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "updater/update_locks.h"

namespace dov {
namespace {

// Names the process whose streaming claim its children share.
constexpr wchar_t kLentBy[] = L"DOV_STREAM_LOCK_LENT";
constexpr wchar_t kMachineScope[] = L"Global\\DOV.";
// The streaming lock is this many slots: a stream holds one, a reset all.
constexpr int kStreamSlots = 32;

// A named object made by this call: null when it exists already (held by
// another program) or cannot be made. It goes with its last handle, so with
// the process that made it, however that ends.
HANDLE MakeNew(const std::wstring& name) {
  HANDLE object = CreateMutexW(nullptr, FALSE, name.c_str());
  if (object != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(object);
    return nullptr;
  }
  return object;
}

bool Lent() {
  std::array<wchar_t, 32> lender{};
  const DWORD length = GetEnvironmentVariableW(
      kLentBy, lender.data(), static_cast<DWORD>(lender.size()));
  if (length == 0 || length >= lender.size()) return false;
  SetEnvironmentVariableW(kLentBy, nullptr);
  return true;
}

void CloseAll(std::vector<HANDLE>& objects) {
  for (HANDLE object : objects) CloseHandle(object);
  objects.clear();
}

}  // namespace

struct TUpdateLocks::TState {
  std::wstring prefix;
  std::vector<HANDLE> slots;  // all of them for a reset, one for a stream
  HANDLE port = nullptr;
  bool lent = false;

  std::wstring Slot(int n) const {
    return prefix + L"stream." + std::to_wstring(n);
  }
};

TUpdateLocks::TUpdateLocks() : TUpdateLocks(std::string()) {}

TUpdateLocks::TUpdateLocks(const std::string& scope)
    : state_(std::make_unique<TState>()) {
  state_->prefix = scope.empty() ? std::wstring(kMachineScope)
                                 : std::wstring(scope.begin(), scope.end());
  state_->lent = Lent();
}

TUpdateLocks::~TUpdateLocks() {
  EndStream();
  ReleasePort();
}

bool TUpdateLocks::ClaimReset() {
  if (state_->lent) return false;
  if (state_->slots.size() == kStreamSlots) return true;
  EndStream();
  for (int n = 0; n < kStreamSlots; ++n) {
    HANDLE slot = MakeNew(state_->Slot(n));
    if (slot == nullptr) {
      CloseAll(state_->slots);
      return false;
    }
    state_->slots.push_back(slot);
  }
  return true;
}

bool TUpdateLocks::ClaimStream() {
  if (state_->lent) return true;
  if (!state_->slots.empty()) {
    // A reset's claim keeps one slot: no other reset can start meanwhile.
    for (std::size_t n = 1; n < state_->slots.size(); ++n) {
      CloseHandle(state_->slots[n]);
    }
    state_->slots.resize(1);
    return true;
  }
  for (int n = 0; n < kStreamSlots; ++n) {
    if (HANDLE slot = MakeNew(state_->Slot(n))) {
      state_->slots.push_back(slot);
      return true;
    }
  }
  return false;
}

void TUpdateLocks::EndStream() { CloseAll(state_->slots); }

bool TUpdateLocks::ClaimPort(const std::u16string& name) {
  ReleasePort();
  std::wstring upper(name.begin(), name.end());
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  state_->port = MakeNew(state_->prefix + L"port." + upper);
  return state_->port != nullptr;
}

void TUpdateLocks::ReleasePort() {
  if (state_->port == nullptr) return;
  CloseHandle(state_->port);
  state_->port = nullptr;
}

void TUpdateLocks::LendToChildren() {
  SetEnvironmentVariableW(kLentBy,
                          std::to_wstring(GetCurrentProcessId()).c_str());
}

}  // namespace dov
