/*
 * Converts Win32 socket addresses by copying their bytes into a local buffer for the byte decoder,
 * and formats the result as text.
 */
#include "win/sockaddr_convert.h"

#include <cstdint>
#include <cstring>
#include <span>

namespace qv {

std::optional<SocketAddress> sockaddr_to_socketaddr(const SOCKADDR* address) {
  if (!address) return std::nullopt;
  std::uint8_t raw[kSockaddrIpv6Size] = {};
  // Only the family is read at first, because it tells how long the address is: copying 28 bytes
  // from a 16-byte IPv4 address would read past its end.
  std::memcpy(raw, address, sizeof(address->sa_family));
  std::size_t size = 0;
  switch (socket_address_family(std::span<const std::uint8_t>(raw, 2))) {
    case kFamilyIpv4: size = sizeof(SOCKADDR_IN); break;
    case kFamilyIpv6: size = sizeof(SOCKADDR_IN6); break;
    default: return std::nullopt;
  }
  std::memcpy(raw, address, size);
  return socket_address_from_bytes(std::span<const std::uint8_t>(raw, size));
}

std::string sockaddr_inet_text(const SOCKADDR_INET& address) {
  const std::optional<SocketAddress> converted = sockaddr_to_socketaddr(reinterpret_cast<const SOCKADDR*>(&address));
  return converted ? format_ip(converted->address) : std::string();
}

}  // namespace qv

// The switch and the buffer size above rely on these equalities.
static_assert(AF_INET == qv::kFamilyIpv4 && AF_INET6 == qv::kFamilyIpv6);
static_assert(sizeof(SOCKADDR_IN) == qv::kSockaddrIpv4Size && sizeof(SOCKADDR_IN6) == qv::kSockaddrIpv6Size);
