#include "facts/physical_candidates.h"

#include <algorithm>
#include <unordered_set>

#include "util/ip_address.h"
#include "util/text_functions.h"
#include "util/unicode_text.h"
#include "win/adapter_lookup.h"

namespace qv {

namespace {

// The first adapter the route names: IPv6 rows by the IPv6 interface index.
const Adapter* find_route_adapter(const std::vector<Adapter>& adapters, const RouteEntry& route) {
  for (const Adapter& adapter : adapters)
    if (adapter_route_index(adapter, route.family) == route.if_index) return &adapter;
  return nullptr;
}

bool is_ipv4_text(std::string_view text) {
  const auto address = parse_ip_literal(text);
  return address && !address->v6;
}

// An empty result means that no gateway is known, as for an on-link IPv6 route whose next hop is
// "::". The candidate is still kept.
std::string candidate_gateway(const Adapter& adapter, const RouteEntry& route) {
  if (route.family == AddressFamily::IPv6) return route.next_hop == "::" ? "" : route.next_hop;
  if (!route.next_hop.empty() && route.next_hop != "0.0.0.0") return route.next_hop;
  // An on-link IPv4 default route: the adapter's first IPv4 gateway. An IPv6
  // gateway listed before it never stands in for the IPv4 one.
  for (const std::string& gateway : adapter.gateways)
    if (is_ipv4_text(gateway)) return gateway;
  return "";
}

PhysicalCandidate make_candidate(const Adapter& adapter, const RouteEntry& route) {
  PhysicalCandidate c;
  c.friendly_name = adapter.friendly_name;
  c.description = adapter.description;
  c.media = media_type_name(adapter);
  c.link_speed = format_bitrate(adapter.transmit_link_speed);
  if (route.family == AddressFamily::IPv4) c.addresses = ipv4_address_list_text(adapter);
  c.gateway = candidate_gateway(adapter, route);
  c.if_index = route.if_index;
  c.interface_metric = route.family == AddressFamily::IPv4 ? adapter.ipv4_metric : adapter.ipv6_metric;
  c.route_metric = route.metric;
  c.total_metric = c.interface_metric + c.route_metric;
  c.family = route.family;
  return c;
}

}  // namespace

std::vector<PhysicalCandidate> physical_candidates_for_family(const std::vector<RouteEntry>& routes,
                                                              const std::vector<Adapter>& adapters,
                                                              const AdapterAssessmentMap& assessments,
                                                              AddressFamily family) {
  std::vector<PhysicalCandidate> candidates;
  for (const RouteEntry& route : routes) {
    if (route.family != family || !is_default_route(route)) continue;
    const Adapter* adapter = find_route_adapter(adapters, route);
    if (!adapter || !adapter->oper_up) continue;
    // The assessments are looked up by the adapter's own if_index even for an IPv6 route, whose
    // if_index was matched through adapter_route_index and may differ.
    const auto it = assessments.find(adapter->if_index);
    const AdapterAssessment* assessment = it != assessments.end() ? &it->second : nullptr;
    // Only a definite true passes; an empty optional is rejected just like false. An adapter
    // without an assessment is handed over as null.
    if (assessment_is_carrier(assessment) != std::optional<bool>(true)) continue;
    candidates.push_back(make_candidate(*adapter, route));
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const PhysicalCandidate& a, const PhysicalCandidate& b) {
    if (a.total_metric != b.total_metric) return a.total_metric < b.total_metric;
    return a.if_index < b.if_index;
  });
  return dedup_physical_candidates(candidates);
}

std::string choose_lan_gateway(const std::vector<Adapter>& adapters, const std::string& primary_physical_gateway) {
  // Adapter order decides when several adapters have a DHCP server. Without one the fallback is
  // returned as given, even if empty.
  for (const Adapter& adapter : adapters)
    if (!adapter.dhcpv4_server.empty()) return adapter.dhcpv4_server;
  return primary_physical_gateway;
}

std::vector<GatewayProbeItem> gateway_probe_items(const std::vector<RouteEntry>& routes) {
  std::vector<GatewayProbeItem> items;
  std::unordered_set<std::string> seen;
  for (const RouteEntry& route : routes) {
    if (!is_default_route(route)) continue;
    const std::string& hop = route.next_hop;
    // These hops mark on-link routes, which have no gateway to ping.
    if (hop.empty() || hop == "0.0.0.0" || hop == "::") continue;
    // The label follows the hop's text, not the table it came from.
    const AddressFamily family = family_of_text(hop);
    const std::string label(family_label(family));
    // The interface index is part of the key, so the same hop reached through two interfaces gives
    // two items.
    if (!seen.insert(std::to_string(route.if_index) + "|" + label + "|" + hop).second) continue;
    GatewayProbeItem item;
    item.gateway = hop;
    item.family = label;
    item.if_index = route.if_index;
    // A link-local address is ambiguous without its interface, so the index is appended as the
    // zone. A hop that already carries a "%" stays unchanged, as does any other address. The
    // item's gateway field keeps the text without the added zone.
    item.target = family == AddressFamily::IPv6 && starts_with(hop, "fe80:") && !contains(hop, "%")
                      ? hop + "%" + std::to_string(route.if_index)
                      : hop;
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<PhysicalCandidate> dedup_physical_candidates(const std::vector<PhysicalCandidate>& candidates) {
  std::vector<PhysicalCandidate> out;
  std::unordered_set<std::string> seen;
  for (const PhysicalCandidate& candidate : candidates) {
    std::string key = std::to_string(candidate.if_index) + "|" + candidate.gateway;
    if (seen.insert(std::move(key)).second) out.push_back(candidate);
  }
  return out;
}

}  // namespace qv
