// One A query over UDP to a resolver.
#include "probe/dns_query.h"

#include <chrono>
#include <cstring>

#include "probe/dns_message.h"
#include "probe/probe_targets.h"
#include "probe/socket.h"
#include "probe/tcp_connect.h"
#include "win/system.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReplyBuffer = 2048;

std::int64_t whole_ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

// Failures to resolve, send or receive share one result: no address, -1 and false. A full-length
// reply without an A record differs, as it keeps its elapsed time.
DnsProbeResult dns_query_a_at(std::string_view resolver, std::uint16_t port, std::string_view name,
                              std::uint32_t timeout_ms) {
  const DnsProbeResult failed{"", -1, false};
  // Started before the resolver's own address is looked up, so the elapsed time includes that
  // lookup and the socket setup.
  const auto start = Clock::now();
  const auto address = resolve_host_port(resolver, port);
  if (!address) return failed;
  Socket socket = open_socket(address->ip.v6, SocketType::datagram);
  if (!bind_socket(socket, any_address(address->ip.v6))) return failed;
  // Connected to the resolver: datagrams from anyone else never arrive.
  if (!connect_peer(socket, *address)) return failed;
  set_receive_timeout(socket, timeout_ms);

  // The low 16 bits of the process ID: 70000 gives 4464. build_dns_query writes the high byte
  // first, which is the order the reply check compares.
  const auto id = static_cast<std::uint16_t>(current_process_id() & 0xFFFF);
  if (!send_datagram(socket, build_dns_query(id, name))) return failed;

  // Only a reply that carries the query's ID counts; others are passed over
  // until the time is up.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::uint8_t reply[kReplyBuffer];
  std::ptrdiff_t got = -1;
  for (;;) {
    // The time left is worked out anew for each datagram, so passed-over ones cannot prolong the
    // wait: with 1000 ms, one arriving after 400 leaves 600.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return failed;
    std::memset(reply, 0, sizeof reply);
    got = receive_some(socket, reply, sizeof reply, static_cast<std::uint32_t>(left));
    if (got < 0) return failed;
    if (got >= 2 && reply[0] == (id >> 8) && reply[1] == (id & 0xFF)) break;
  }
  const std::int64_t elapsed = whole_ms_since(start);
  const auto length = static_cast<std::size_t>(got);
  // The ID check needs just two bytes, so a matching reply can still be shorter than a DNS header.
  if (length < 12) return failed;
  std::string first = dns_first_a_record(reply, length);
  const bool ok = !first.empty();
  return DnsProbeResult{std::move(first), elapsed, ok};
}

DnsProbeResult dns_query_a(std::string_view resolver, std::uint32_t timeout_ms) {
  // 53 is the standard DNS port.
  return dns_query_a_at(resolver, 53, probe_targets::kProbeHostName, timeout_ms);
}

}  // namespace qv
