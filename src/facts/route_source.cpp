#include "facts/route_source.h"

#include "probe/probe_targets.h"
#include "probe/tcp_connect.h"

namespace qv {

namespace {

constexpr std::uint16_t kConnectTimeoutMs = 900;

// The if_index of the first adapter, in list order, that lists the address
// among its IPv4 and then its IPv6 addresses; 0 when none does.
std::uint32_t owning_if_index(const IpAddress& address, const std::vector<Adapter>& adapters) {
  for (const Adapter& adapter : adapters) {
    for (const auto& [text, prefix] : adapter.ipv4_addresses)
      if (ip_equals_address_text(address, text)) return adapter.if_index;
    for (const auto& [text, prefix] : adapter.ipv6_addresses)
      if (ip_equals_address_text(address, text)) return adapter.if_index;
  }
  return 0;
}

}  // namespace

bool ip_equals_address_text(const IpAddress& address, std::string_view text) {
  return same_address(format_ip(address), text);
}

RouteSourceCheck decide_route_source(const std::optional<BestRoute>& best_route, bool connected,
                                     const std::optional<IpAddress>& local_address,
                                     const std::vector<Adapter>& adapters) {
  RouteSourceCheck check;
  check.target = std::string(probe_targets::kRouteSourceTarget) + ":" + std::to_string(probe_targets::kRouteSourcePort);
  check.route_if_index = best_route ? best_route->if_index : 0;
  check.connected = connected;
  // Without a local address the text stays "" and the actual index stays 0, which rules out a
  // mismatch below.
  if (connected && local_address) {
    check.local_address = format_ip(*local_address);
    check.actual_if_index = owning_if_index(*local_address, adapters);
  }
  // Route index 12 with owner 7 is a mismatch. Route index 12 with owner 0 is not: the address was
  // found on no listed adapter, which says nothing about where the traffic left.
  check.mismatch = check.connected && check.route_if_index != 0 && check.actual_if_index != 0 &&
                   check.route_if_index != check.actual_if_index;
  return check;
}

RouteSourceCheck route_source_probe() {
  const auto target = parse_ip_literal(probe_targets::kRouteSourceTarget);
  const std::optional<BestRoute> best_route = target ? best_route_for(*target) : std::nullopt;

  TcpConnection connection = tcp_connect_timeout(probe_targets::kRouteSourceTarget,
                                                 static_cast<std::uint16_t>(probe_targets::kRouteSourcePort),
                                                 kConnectTimeoutMs);
  // A failed connect still reports the interface of the route, and the adapters are not listed at
  // all.
  if (!connection.ok()) return decide_route_source(best_route, false, std::nullopt, {});
  // The local address belongs to the open socket, so it has to be read before the stream is
  // closed.
  const std::optional<IpAddress> local = socket_local_ip(connection.stream);
  // The adapters are read after the connect, so route and owner both
  // reflect the moment of the probe.
  const std::vector<Adapter> adapters = local ? list_adapters() : std::vector<Adapter>{};
  connection.stream.close();
  return decide_route_source(best_route, true, local, adapters);
}

std::optional<RouteSourceCheck> route_source_result_of(RouteSourceCheck (*probe)()) {
  try {
    return probe();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace qv
