/*
 * Scans the route table once for the default route that fits both the egress interface and its
 * gateway, and returns its index in the caller's list.
 */
#include "facts/selected_default_route.h"

namespace qv {

namespace {

bool is_on_link_v4(const RouteEntry& route) { return route.next_hop.empty() || route.next_hop == "0.0.0.0"; }

}  // namespace

std::optional<std::size_t> selected_default_route_v4(const std::vector<RouteEntry>& routes,
                                                     const EgressFacts& egress) {
  if (!egress.best_route_v4) return std::nullopt;
  const bool on_link = egress.ipv4_gateway.empty();
  // An empty gateway alone does not prove an on-link route; the egress default route has to
  // confirm it.
  if (on_link && !(egress.default_route_v4 && is_on_link_v4(*egress.default_route_v4))) return std::nullopt;
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const RouteEntry& route = routes[i];
    if (!is_default_route(route, AddressFamily::IPv4) || route.if_index != egress.egress_if_index) continue;
    if (on_link ? !is_on_link_v4(route) : route.next_hop != egress.ipv4_gateway) continue;
    // The strict comparison keeps the earlier row on a tie: metrics 25, 10, 10 choose index 1.
    if (!chosen || route.metric < routes[*chosen].metric) chosen = i;
  }
  return chosen;
}

}  // namespace qv
