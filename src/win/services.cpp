#include "win/services.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "win/win_text.h"

namespace qv {

namespace {

constexpr DWORD kServiceListBytes = 262144;
constexpr int kMaxRounds = 256;
constexpr DWORD kServiceConfigBytes = 8192;

struct ServiceHandleClose {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using OwnedServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleClose>;

std::string binary_path_of(SC_HANDLE manager, const wchar_t* name) {
  const OwnedServiceHandle service(OpenServiceW(manager, name, SERVICE_QUERY_CONFIG));
  if (!service) return {};
  // A buffer that holds any configuration (8 KiB at most) makes one call
  // enough; a larger one is asked for with the size the call names.
  std::vector<std::uint64_t> buffer(kServiceConfigBytes / sizeof(std::uint64_t));
  DWORD needed = 0;
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(service.get(), config, kServiceConfigBytes, &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= kServiceConfigBytes) return {};
    buffer.assign((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
    config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service.get(), config, needed, &needed)) return {};
  }
  return wide_ptr_to_string(config->lpBinaryPathName);
}

struct TypedService {
  ServiceEntry entry;
  DWORD type = 0;
};

// Running entries of the type mask with their service types, in the service
// manager's order; empty when the manager or the list cannot be read.
std::vector<TypedService> running_typed_services(std::uint32_t type_mask, std::uint32_t buffer_bytes) {
  std::vector<TypedService> out;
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
      out.push_back(TypedService{ServiceEntry{wide_ptr_to_string(entries[i].lpServiceName),
                                              wide_ptr_to_string(entries[i].lpDisplayName), "Running",
                                              binary_path_of(manager.get(), entries[i].lpServiceName)},
                                 entries[i].ServiceStatusProcess.dwServiceType});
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

}  // namespace

std::vector<ServiceEntry> list_running_services(std::uint32_t type_mask) {
  return list_running_services_with_buffer(type_mask, kServiceListBytes);
}

std::vector<ServiceEntry> list_running_services_with_buffer(std::uint32_t type_mask, std::uint32_t buffer_bytes) {
  std::vector<ServiceEntry> out;
  for (TypedService& service : running_typed_services(type_mask, buffer_bytes)) out.push_back(std::move(service.entry));
  return out;
}

RunningServices list_running_drivers_and_services() {
  RunningServices out;
  for (TypedService& service : running_typed_services(kServiceTypeDrivers | kServiceTypeServices, kServiceListBytes)) {
    if (service.type & kServiceTypeDrivers)
      out.drivers.push_back(std::move(service.entry));
    else if (service.type & kServiceTypeServices)
      out.services.push_back(std::move(service.entry));
  }
  return out;
}

}  // namespace qv
