// The system's raw forms turned into the program's texts and values: MAC and
// GUID texts, socket addresses given as bytes, UTF-16 runs that end at a 0
// unit. Pure functions beside the Windows layer, tested natively.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/ip_address.h"

namespace qv {

// The first min(length, 8) bytes as two upper-case hexadecimal digits each,
// joined with "-"; "" for length 0.
std::string format_mac(const std::uint8_t* bytes, std::size_t length);

// A GUID as its four fields.
struct GuidFields {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
};

// Registry form, upper case: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string format_guid_registry(const GuidFields& guid);

// An address with its port in host order; never a flow label or scope.
struct SocketAddress {
  IpAddress address;
  std::uint16_t port = 0;

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

inline constexpr std::uint16_t kFamilyIpv4 = 2;
inline constexpr std::uint16_t kFamilyIpv6 = 23;
inline constexpr std::size_t kSockaddrIpv4Size = 16;
inline constexpr std::size_t kSockaddrIpv6Size = 28;

// A socket address in the system's memory layout: the family as a
// little-endian 2-byte number at offset 0, the port in network order at 2,
// the IPv4 address at 4 (family 2, 16 bytes) or the IPv6 address at 8
// (family 23, 28 bytes). Another family, or fewer bytes than the family
// needs, gives absent.
std::optional<SocketAddress> socket_address_from_bytes(std::span<const std::uint8_t> raw);

// The family of a socket address given as bytes; 0 when too short.
std::uint16_t socket_address_family(std::span<const std::uint8_t> raw);

// The units before the first 0 unit among the first max_units (all of them
// when none is 0); empty for a null pointer.
std::u16string_view units_before_nul(const char16_t* units, std::size_t max_units);

// The file-name part of a path: the text after the last "\" or "/"; "" when
// the path ends with a separator or is empty.
std::string path_file_name(std::string_view path);

// A folder and a file name joined by the platform's path rules.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace qv
