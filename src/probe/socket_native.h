// Platform headers and address conversions shared by the socket layer's
// files; not for use outside src/probe's socket files.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#endif

#include <optional>

#include "probe/socket.h"

namespace qv::socket_native {

#if defined(_WIN32)
using AddressLength = int;
#else
using AddressLength = socklen_t;
#endif

struct NativeAddress {
  sockaddr_storage storage{};
  AddressLength length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

NativeAddress to_native(const SocketEndpoint& address);
// IPv4 and IPv6 only.
std::optional<SocketEndpoint> from_native(const sockaddr* address, std::size_t length);

// Winsock started (once per process); always true on POSIX.
bool sockets_started();

}  // namespace qv::socket_native
