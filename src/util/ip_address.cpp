#include "util/ip_address.h"

namespace qv {

IpAddress ipv4_from_bytes(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress out;
  out.bytes[0] = a;
  out.bytes[1] = b;
  out.bytes[2] = c;
  out.bytes[3] = d;
  return out;
}

IpAddress ipv6_from_bytes(const std::uint8_t (&bytes)[16]) {
  IpAddress out;
  out.v6 = true;
  for (int i = 0; i < 16; ++i) out.bytes[i] = bytes[i];
  return out;
}

// Placeholders until the address functions are built.
std::string format_ip(const IpAddress& address) {
  (void)address;
  return {};
}
std::optional<IpAddress> parse_ip_literal(std::string_view text) {
  (void)text;
  return std::nullopt;
}

}  // namespace qv
