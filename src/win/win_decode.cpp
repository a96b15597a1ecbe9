/*
 * Decodes raw bytes and UTF-16 units into texts and values, and splits and joins paths, without
 * calling the system. Multi-byte numbers are put together byte by byte, so the results do not
 * depend on the machine's byte order or on alignment.
 */
#include "win/win_decode.h"

#include <cstdio>

namespace qv {

std::string format_mac(const std::uint8_t* bytes, std::size_t length) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t n = length < 8 ? length : 8;
  std::string out;
  if (!bytes) return out;
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

std::string format_guid_registry(const GuidFields& g) {
  // The text is 38 characters, 39 with its terminator.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.data1),
                unsigned(g.data2), unsigned(g.data3), unsigned(g.data4[0]), unsigned(g.data4[1]), unsigned(g.data4[2]),
                unsigned(g.data4[3]), unsigned(g.data4[4]), unsigned(g.data4[5]), unsigned(g.data4[6]),
                unsigned(g.data4[7]));
  return buffer;
}

std::uint16_t socket_address_family(std::span<const std::uint8_t> raw) {
  if (raw.size() < 2) return 0;
  // Low byte first: 17 00 in hexadecimal gives 23, the IPv6 family.
  return static_cast<std::uint16_t>(raw[0] | raw[1] << 8);
}

std::optional<SocketAddress> socket_address_from_bytes(std::span<const std::uint8_t> raw) {
  const std::uint16_t family = socket_address_family(raw);
  SocketAddress out;
  // The size is checked before any byte past the family is read.
  if (family == kFamilyIpv4 && raw.size() >= kSockaddrIpv4Size) {
    out.address = ipv4_from_bytes(raw[4], raw[5], raw[6], raw[7]);
  } else if (family == kFamilyIpv6 && raw.size() >= kSockaddrIpv6Size) {
    out.address.v6 = true;
    for (std::size_t i = 0; i < 16; ++i) out.address.bytes[i] = raw[8 + i];
  } else {
    return std::nullopt;
  }
  // High byte first: 01 BB gives 443.
  out.port = static_cast<std::uint16_t>(raw[2] << 8 | raw[3]);
  return out;
}

std::u16string_view units_before_nul(const char16_t* units, std::size_t max_units) {
  if (!units) return {};
  std::size_t n = 0;
  while (n < max_units && units[n] != u'\0') ++n;
  // The view points into the caller's memory and must not outlive it.
  return std::u16string_view(units, n);
}

std::string path_file_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // An empty folder adds no separator, so the name stays relative instead of pointing at the
  // drive's root.
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  out += name;
  return out;
}

}  // namespace qv
