// Running services and drivers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct ServiceEntry {
  std::string name;
  std::string display_name;
  std::string state;        // always "Running"
  std::string binary_path;  // "" when the configuration is not readable

  friend bool operator==(const ServiceEntry&, const ServiceEntry&) = default;
};

inline constexpr std::uint32_t kServiceTypeDrivers = 11;   // kernel, file system, recognizer
inline constexpr std::uint32_t kServiceTypeServices = 48;  // own and shared process

// Running entries of the given type mask, in the service manager's order.
// More entries than fit in the 256 KiB list buffer are fetched in further
// calls that go on where the last one stopped.
std::vector<ServiceEntry> list_running_services(std::uint32_t type_mask);

// The same with another list buffer size; tests use a small one to make the
// enumeration continue.
std::vector<ServiceEntry> list_running_services_with_buffer(std::uint32_t type_mask, std::uint32_t buffer_bytes);

// The running drivers (kServiceTypeDrivers) and the running services
// (kServiceTypeServices), each in the service manager's order, as the two
// lists of list_running_services give them, from one enumeration.
struct RunningServices {
  std::vector<ServiceEntry> drivers;
  std::vector<ServiceEntry> services;
};
RunningServices list_running_drivers_and_services();

}  // namespace qv
