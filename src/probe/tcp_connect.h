// Name resolution to one socket address and a TCP connect with a time limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "probe/socket.h"

namespace qv {

// Every leading and trailing "[" and "]" removed, an address literal is taken
// as it is; any other text goes to the system resolver unchanged (brackets
// kept), whose first answer is used.
std::optional<SocketEndpoint> resolve_host_port(std::string_view host, std::uint16_t port);

// A connected stream, or the reason there is none ("resolve failed",
// "connect failed"). The stream is in blocking mode without read or write
// time limits; each caller sets its own.
struct TcpConnection {
  Socket stream;
  std::string error;

  bool ok() const { return stream.valid(); }
};

TcpConnection tcp_connect_timeout(std::string_view host, std::uint16_t port, std::uint16_t timeout_ms);

}  // namespace qv
