// Whether a real connection leaves where the route table says it does.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct RouteSourceCheck {
  std::string target;         // "1.1.1.1:443"
  std::string local_address;  // "" without a readable local address
  std::uint32_t route_if_index = 0;
  std::uint32_t actual_if_index = 0;
  bool connected = false;
  bool mismatch = false;

  friend bool operator==(const RouteSourceCheck&, const RouteSourceCheck&) = default;
};

RouteSourceCheck route_source_probe();

}  // namespace qv
