/*
 * Turns answers already fetched from the system into one egress record. select_egress copies the
 * best routes and adapter data, then finds each family's default route by walking the route table:
 * the next_egress_default_route functions yield one match per call and egress_default_route keeps
 * the cheapest. The gateway comes from that route or, failing that, from the best route. The
 * assessment, tunnel flag and address text follow the IPv4 adapter alone, so without an IPv4 best
 * route they stay at their defaults even when IPv6 has one.
 */
#include "facts/egress_selection.h"

#include <algorithm>
#include <string>
#include <vector>

#include "util/ip_address.h"
#include "win/adapters.h"

namespace qv {

namespace {

// The caller starts position at 0 and passes it back untouched to get the next match. The result
// points into routes, so it is valid only while that vector is unchanged.
const RouteEntry* next_egress_default_route(const std::vector<RouteEntry>& routes, std::size_t& position,
                                            const BestRoute& best, AddressFamily family) {
  while (position < routes.size()) {
    // The position moves on before the tests, so a rejected row is not seen again and the loop
    // ends.
    const RouteEntry& route = routes[position++];
    if (!is_default_route(route, family)) continue;
    if (route.if_index != best.if_index) continue;
    if (!best.next_hop.empty() && route.next_hop != best.next_hop) continue;
    return &route;
  }
  return nullptr;
}

// The matching default route with the lowest route metric; the earliest in
// table order among equal metrics.
template <typename Next>
std::optional<RouteEntry> egress_default_route(const std::vector<RouteEntry>& routes,
                                               const std::optional<BestRoute>& best, Next next) {
  if (!best) return std::nullopt;
  const RouteEntry* chosen = nullptr;
  std::size_t position = 0;
  while (const RouteEntry* route = next(routes, position, *best)) {
    // The strict comparison keeps the earlier row on a tie: metrics 25, 10, 10 choose the second.
    // All matches share one interface, so comparing route metrics alone is enough.
    if (!chosen || route->metric < chosen->metric) chosen = route;
  }
  if (!chosen) return std::nullopt;
  return *chosen;
}

// An on-link next hop is the family's unspecified address and names no router, so it gives "". The
// comparison is by text, so on_link must be spelled as the route table spells it.
std::string gateway_of(const std::optional<RouteEntry>& route, std::string_view on_link) {
  if (!route || route->next_hop.empty() || route->next_hop == on_link) return "";
  return route->next_hop;
}

// The egress gateway: the next hop of the chosen default route; without one
// (the best route leaves by a more specific route, a host route through
// another gateway for instance) the best route's own next hop, unless it is
// on-link.
std::string egress_gateway(const std::optional<RouteEntry>& default_route, const std::optional<BestRoute>& best,
                           std::string_view on_link) {
  if (default_route) return gateway_of(default_route, on_link);
  if (!best || best->next_hop.empty() || best->next_hop == on_link) return "";
  return best->next_hop;
}

}  // namespace

const RouteEntry* next_egress_default_route_v4(const std::vector<RouteEntry>& routes, std::size_t& position,
                                               const BestRoute& best) {
  return next_egress_default_route(routes, position, best, AddressFamily::IPv4);
}

const RouteEntry* next_egress_default_route_v6(const std::vector<RouteEntry>& routes, std::size_t& position,
                                               const BestRoute& best) {
  return next_egress_default_route(routes, position, best, AddressFamily::IPv6);
}

std::string adapter_ipv4_cidr(const Adapter& adapter, const std::optional<BestRoute>& best_route_v4) {
  const std::pair<std::string, std::uint8_t>* chosen = nullptr;
  if (best_route_v4 && !best_route_v4->source.empty()) {
    for (const auto& entry : adapter.ipv4_addresses) {
      if (entry.first == best_route_v4->source) {
        chosen = &entry;
        break;
      }
    }
  }
  // Reached when there is no best route, its source is empty, or the adapter does not carry that
  // source.
  if (!chosen) {
    for (const auto& entry : adapter.ipv4_addresses) {
      if (entry.first != "0.0.0.0") {
        chosen = &entry;
        break;
      }
    }
  }
  if (!chosen) return "";
  // to_string promotes the 8-bit prefix to int, so 24 is written as "/24"; appending the value
  // directly would add a single character.
  return chosen->first + "/" + std::to_string(chosen->second);
}

EgressFacts select_egress(const EgressQueries& queries, const std::vector<RouteEntry>& routes,
                          const AdapterAssessmentMap& assessments) {
  EgressFacts egress;
  egress.best_route_v4 = queries.best_route_v4;
  egress.best_route_v6 = queries.best_route_v6;
  if (queries.best_route_v4) {
    egress.egress_if_index = queries.best_route_v4->if_index;
    egress.ipv4_source = queries.best_route_v4->source;
    if (queries.name_adapter_v4) egress.adapter_name = queries.name_adapter_v4->friendly_name;
    egress.adapter = queries.adapter_v4;
  }
  // This copy must follow the block above, which sets adapter_name; without an IPv4 best route
  // both names stay empty.
  egress.ipv4_adapter_name = egress.adapter_name;
  if (queries.best_route_v6) {
    egress.ipv6_source = queries.best_route_v6->source;
    if (queries.name_adapter_v6) egress.ipv6_adapter_name = queries.name_adapter_v6->friendly_name;
  }

  egress.default_route_v4 = egress_default_route(routes, queries.best_route_v4, next_egress_default_route_v4);
  egress.default_route_v6 = egress_default_route(routes, queries.best_route_v6, next_egress_default_route_v6);
  egress.ipv4_gateway = egress_gateway(egress.default_route_v4, queries.best_route_v4, "0.0.0.0");
  egress.ipv6_gateway = egress_gateway(egress.default_route_v6, queries.best_route_v6, "::");

  if (egress.adapter) {
    // An adapter missing from the map leaves the assessment absent and tunnel_like false, yet its
    // address text is still filled in below.
    if (auto it = assessments.find(egress.adapter->if_index); it != assessments.end()) {
      egress.assessment = it->second;
      egress.tunnel_like = is_tunnel_like_role(it->second.role);
    }
    egress.adapter_ipv4_cidr = adapter_ipv4_cidr(*egress.adapter, queries.best_route_v4);
  }

  // Reachability is taken from the pings as it is, whether or not a best route was found.
  egress.internet_reachable_v4 = queries.reach_v4.ok;
  egress.internet_reachable_v6 = queries.reach_v6.ok;
  return egress;
}

}  // namespace qv
