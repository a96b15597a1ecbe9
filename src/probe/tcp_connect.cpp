/*
 * Turns a host and port into one address and opens a TCP stream to it, returning a reason for the
 * first step that fails.
 */
#include "probe/tcp_connect.h"

namespace qv {

std::optional<SocketEndpoint> resolve_host_port(std::string_view host, std::uint16_t port) {
  std::string_view bare = host;
  auto bracket = [](char c) { return c == '[' || c == ']'; };
  while (!bare.empty() && bracket(bare.front())) bare.remove_prefix(1);
  while (!bare.empty() && bracket(bare.back())) bare.remove_suffix(1);
  // "[::1]" is stripped to "::1" and parsed here, without asking the resolver.
  if (auto literal = parse_ip_literal(bare)) return SocketEndpoint{*literal, port, 0};
  return system_resolve_first(host, port);
}

TcpConnection tcp_connect_timeout(std::string_view host, std::uint16_t port, std::uint16_t timeout_ms) {
  TcpConnection out;
  const auto address = resolve_host_port(host, port);
  if (!address) {
    out.error = "resolve failed";
    return out;
  }
  Socket stream = open_socket(address->ip.v6, SocketType::stream);
  if (!stream.valid()) {
    out.error = "socket failed";
    return out;
  }
  if (!connect_within(stream, *address, timeout_ms)) {
    // connect_within refuses a zero limit itself, so the name has already been resolved by then.
    out.error = timeout_ms == 0 ? "zero time limit" : "connect failed";
    return out;
  }
  // The stream is handed over only once connected, so ok() is false on the earlier returns.
  out.stream = std::move(stream);
  return out;
}

}  // namespace qv
