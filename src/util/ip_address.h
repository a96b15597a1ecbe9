// IP address values and the address texts every module shares.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/address_family.h"

namespace qv {

// An IPv4 (first 4 bytes used) or IPv6 address; never carries a zone.
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};

  AddressFamily family() const { return v6 ? AddressFamily::IPv6 : AddressFamily::IPv4; }

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

IpAddress ipv4_from_bytes(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
IpAddress ipv6_from_bytes(const std::uint8_t (&bytes)[16]);

// The one address formatter: dotted quad, or RFC 5952 for IPv6 (lower case,
// the longest run of two or more zero groups compressed, the first on a tie,
// a dotted-quad tail only for ::ffff:0:0/96).
std::string format_ip(const IpAddress& address);

// Strict literal parse after the shared cleaning (trim, one bracket pair,
// zone cut at the first "%" that is not the first character).
std::optional<IpAddress> parse_ip_literal(std::string_view text);

std::string normalize_address(std::string_view text);
bool same_address(std::string_view a, std::string_view b);
bool is_loopback_host(std::string_view host);
bool is_unspecified_address(std::string_view text);
bool is_fake_ip(std::string_view text);
std::string format_host_port(std::string_view host, std::uint16_t port);

}  // namespace qv
