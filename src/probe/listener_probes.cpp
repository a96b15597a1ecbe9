#include "probe/listener_probes.h"

#include <chrono>
#include <cstdint>

#include "probe/tcp_connect.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

// A connected stream to the listener's probe address with both time limits
// set (a limit that cannot be set is left as it is: each read below waits
// at most the time that is left anyway).
TcpConnection connect_to_listener(const TcpSocketEntry& listener, std::uint16_t timeout_ms) {
  TcpConnection connection = tcp_connect_timeout(listener_probe_host(listener), listener.local_port, timeout_ms);
  if (connection.ok()) {
    set_receive_timeout(connection.stream, timeout_ms);
    set_send_timeout(connection.stream, timeout_ms);
  }
  return connection;
}

std::uint32_t ms_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

}  // namespace

bool socks5_probe(const TcpSocketEntry& listener) {
  TcpConnection connection = connect_to_listener(listener, kSocks5ProbeTimeoutMs);
  if (!connection.ok()) return false;
  if (!send_all(connection.stream, kSocks5Greeting)) return false;
  // Two bytes, however they arrive, within one time limit: a listener that
  // trickles bytes cannot stretch the probe.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kSocks5ProbeTimeoutMs);
  std::uint8_t reply[2] = {0, 0};
  std::size_t got = 0;
  while (got < sizeof reply) {
    const std::uint32_t left = ms_left(deadline);
    if (left == 0) return false;
    const std::ptrdiff_t n = receive_some(connection.stream, reply + got, sizeof reply - got, left);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return reply[0] == 0x05;
}

HttpConnectVerdict http_connect_probe(const TcpSocketEntry& listener) {
  TcpConnection connection = connect_to_listener(listener, kHttpConnectProbeTimeoutMs);
  if (!connection.ok()) return std::nullopt;
  if (!send_all(connection.stream, kHttpConnectRequest)) return std::nullopt;
  std::uint8_t buffer[kHttpConnectReadLimit] = {};
  const std::ptrdiff_t got = receive_some(connection.stream, buffer, sizeof buffer, kHttpConnectProbeTimeoutMs);
  if (got <= 0) return std::nullopt;
  return classify_http_connect_reply(
      std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got)));
}

}  // namespace qv
