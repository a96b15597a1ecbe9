// The address families of the system's tables, by the numbers Windows uses
// (AF_INET 2, AF_INET6 23), and their labels.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

enum class AddressFamily : std::uint16_t { Unspecified = 0, IPv4 = 2, IPv6 = 23 };

// "IPv6" for IPv6, "IPv4" for every other family.
constexpr std::string_view family_label(AddressFamily family) {
  return family == AddressFamily::IPv6 ? "IPv6" : "IPv4";
}

// "ipv6" for IPv6, "ipv4" for every other family (id parts).
constexpr std::string_view family_id_part(AddressFamily family) {
  return family == AddressFamily::IPv6 ? "ipv6" : "ipv4";
}

// The family of an address text: IPv6 when it holds a ":".
constexpr AddressFamily family_of_text(std::string_view address) {
  return address.find(':') != std::string_view::npos ? AddressFamily::IPv6 : AddressFamily::IPv4;
}

}  // namespace qv
