// Address conversions and the system resolver: the same calls on both
// platforms.
#include <cstring>
#include <string>

#include "probe/socket_native.h"

namespace qv {

namespace socket_native {

// The address is built in the structure of its family and then copied into the family-neutral
// storage; length records the size of that structure, not of the storage.
NativeAddress to_native(const SocketEndpoint& address) {
  NativeAddress out;
  if (address.ip.v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    // Ports are swapped to network byte order here and back in from_native; the address bytes are
    // copied as they stand in both directions.
    a.sin6_port = htons(address.port);
    std::memcpy(&a.sin6_addr, address.ip.bytes.data(), 16);
    a.sin6_scope_id = address.scope_id;
    std::memcpy(&out.storage, &a, sizeof a);
    out.length = sizeof a;
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(address.port);
    std::memcpy(&a.sin_addr, address.ip.bytes.data(), 4);
    std::memcpy(&out.storage, &a, sizeof a);
    out.length = sizeof a;
  }
  return out;
}

std::optional<SocketEndpoint> from_native(const sockaddr* address, std::size_t length) {
  if (address == nullptr) return std::nullopt;
  SocketEndpoint out;
  // The length is checked before the copy, so a structure shorter than its family needs gives an
  // absent result instead of a read past its end.
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in a;
    std::memcpy(&a, address, sizeof a);
    std::memcpy(out.ip.bytes.data(), &a.sin_addr, 4);
    out.port = ntohs(a.sin_port);
    return out;
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 a;
    std::memcpy(&a, address, sizeof a);
    out.ip.v6 = true;
    std::memcpy(out.ip.bytes.data(), &a.sin6_addr, 16);
    out.port = ntohs(a.sin6_port);
    out.scope_id = a.sin6_scope_id;
    return out;
  }
  return std::nullopt;
}

}  // namespace socket_native

SocketEndpoint any_address(bool v6) {
  SocketEndpoint out;
  out.ip.v6 = v6;
  return out;
}

std::optional<SocketEndpoint> system_resolve_first(std::string_view host, std::uint16_t port) {
  // Winsock has to be running before getaddrinfo can be called.
  if (!socket_native::sockets_started()) return std::nullopt;
  // An empty name is no host (Winsock would answer with the machine's own
  // addresses); a NUL would cut the name short.
  const std::string name(host);
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type keeps the resolver from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (getaddrinfo(name.c_str(), service.c_str(), &hints, &answer) != 0 || answer == nullptr) return std::nullopt;
  // from_native copies the values out, so the list can be freed right after. Just the first entry
  // is tried: if it cannot be converted, the result is absent even when others follow.
  std::optional<SocketEndpoint> out =
      socket_native::from_native(answer->ai_addr, static_cast<std::size_t>(answer->ai_addrlen));
  freeaddrinfo(answer);
  if (out) out->port = port;
  return out;
}

std::optional<IpAddress> socket_local_ip(const Socket& socket) {
  auto address = socket_local_address(socket);
  if (!address) return std::nullopt;
  return address->ip;
}

}  // namespace qv
