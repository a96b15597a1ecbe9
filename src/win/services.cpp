#include "win/services.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

#include "win/win_text.h"

namespace qv {

namespace {

constexpr DWORD kServiceListBytes = 262144;
constexpr int kMaxRounds = 256;

struct ServiceHandleClose {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using OwnedServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleClose>;

std::string binary_path_of(SC_HANDLE manager, const wchar_t* name) {
  const OwnedServiceHandle service(OpenServiceW(manager, name, SERVICE_QUERY_CONFIG));
  if (!service) return {};
  DWORD needed = 0;
  QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<std::uint64_t> buffer((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(service.get(), config, needed, &needed)) return {};
  return wide_ptr_to_string(config->lpBinaryPathName);
}

}  // namespace

std::vector<ServiceEntry> list_running_services(std::uint32_t type_mask) {
  return list_running_services_with_buffer(type_mask, kServiceListBytes);
}

std::vector<ServiceEntry> list_running_services_with_buffer(std::uint32_t type_mask, std::uint32_t buffer_bytes) {
  std::vector<ServiceEntry> out;
  const OwnedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
  if (!manager) return out;
  const std::uint32_t first_bytes = std::max<std::uint32_t>(buffer_bytes, sizeof(std::uint64_t));
  std::vector<std::uint64_t> buffer((first_bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
  DWORD resume = 0;
  // More entries than fit in one buffer come in further calls that go on
  // from the resume handle; a list cut short would look like fewer services.
  for (int round = 0;; ++round) {
    if (round == kMaxRounds) return {};  // a resume handle that does not move on
    DWORD needed = 0;
    DWORD returned = 0;
    const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
    const BOOL ok = EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, type_mask, SERVICE_STATE_ALL,
                                          reinterpret_cast<BYTE*>(buffer.data()), bytes, &needed, &returned, &resume,
                                          nullptr);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && error != ERROR_MORE_DATA) return {};
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i) {
      if (entries[i].ServiceStatusProcess.dwCurrentState != SERVICE_RUNNING) continue;
      out.push_back(ServiceEntry{wide_ptr_to_string(entries[i].lpServiceName),
                                 wide_ptr_to_string(entries[i].lpDisplayName), "Running",
                                 binary_path_of(manager.get(), entries[i].lpServiceName)});
    }
    if (ok) break;
    if (returned == 0) {
      // Not even the next entry fits: make room for it.
      if (needed <= bytes) return {};
      buffer.assign((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
    }
  }
  return out;
}

}  // namespace qv
