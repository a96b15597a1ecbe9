/*
 * Builds the path a route takes out of the machine as linked graph nodes: NIC, gateway, then
 * Internet / ISP, or NIC straight to ISP when there is no gateway. add_egress_chain completes the
 * gateway first, because node ids, map keys and the selected-route test all depend on it, then
 * draws hop by hop so that each edge starts from an existing node. The context's nic_nodes,
 * gateway_nodes and isp_nodes maps make repeated calls reuse nodes. A later call that brings
 * observed peers upgrades the reused hops instead of adding new ones.
 */
#include "graph/egress_chain.h"

#include <utility>

#include "graph/graph_model.h"
#include "graph/live_routes.h"
#include "graph/probe_cache.h"
#include "graph/tun_node.h"
#include "probe/probe_targets.h"
#include "util/dot_separator.h"
#include "util/ip_address.h"
#include "util/numbers.h"
#include "util/regex.h"
#include "util/text_functions.h"
#include "util/unicode_text.h"
#include "win/adapter_lookup.h"

namespace qv {

namespace {

// Limits only the "observed" rows of an ISP node; add_passive_remote_endpoints still receives the
// full endpoint list.
constexpr std::size_t kMaxObservedRows = 3;

struct Echo {
  std::string status;   // "OK" or "FAIL"
  std::string latency;  // "{ms} ms" or "T/O"
  bool ok = false;
};

// Goes through the context's ping cache, since on a selected route both the gateway step and the
// ISP step ask for the same public address.
Echo echo(GraphContext& context, std::string_view target) {
  const auto [ms, ok] = ping_cache_lookup_or_ping(context, target);
  return Echo{std::string(ok ? status_text::kOk : status_text::kFail), latency_text(ok, ms), ok};
}

// The gateway of a route given without one. IPv4: the first of the
// adapter's gateways (a list of both families) that is an IPv4 address other
// than 0.0.0.0. IPv6: the next hop of the interface's lowest-metric default
// route. "" when neither exists: a gateway-less route.
std::string complete_gateway(const Facts& facts, const Adapter& adapter, std::uint32_t if_index, AddressFamily family) {
  if (family != AddressFamily::IPv6) {
    for (const std::string& gateway : adapter.gateways) {
      const auto address = parse_ip_literal(gateway);
      if (address && !address->v6 && !is_unspecified_address(gateway)) return gateway;
    }
    return {};
  }
  const RouteEntry* lowest = nullptr;
  for (const RouteEntry& route : facts.routes) {
    if (!is_default_route(route, AddressFamily::IPv6) || route.if_index != if_index) continue;
    // The strict comparison keeps the first route in table order when metrics tie.
    if (!lowest || route.metric < lowest->metric) lowest = &route;
  }
  // Only the lowest-metric route counts. If it has metric 10 and next hop "::", the result is ""
  // even when a metric 50 route names fe80::1.
  if (lowest && !lowest->next_hop.empty() && lowest->next_hop != "::") return lowest->next_hop;
  return {};
}

// The total metric of the physical candidate of this route: the one with
// this gateway (any when the gateway is empty), else any of the interface.
std::optional<std::uint32_t> candidate_metric(const Facts& facts, std::uint32_t if_index, AddressFamily family,
                                              const std::string& gateway) {
  for (const PhysicalCandidate& c : facts.physical_candidates)
    if (c.if_index == if_index && c.family == family && (gateway.empty() || c.gateway == gateway))
      return c.total_metric;
  // Reached with a gateway that no candidate of this interface and family names; the interface's
  // first candidate of the family then supplies the metric. The family is never relaxed.
  for (const PhysicalCandidate& c : facts.physical_candidates)
    if (c.if_index == if_index && c.family == family) return c.total_metric;
  return std::nullopt;
}

// The signal reading is preferred for Wi-Fi; without one the adapter falls back to its transmit
// speed like any other medium.
std::string link_text(const GraphContext& context, const Adapter& adapter) {
  if (media_type_name(adapter) == "Native 802.11") {
    std::string signal = wifi_signal_text(context.wlan_text);
    if (!signal.empty()) return signal;
  }
  return format_bitrate(adapter.transmit_link_speed);
}

std::string add_nic_node(GraphContext& context, const Adapter& adapter, std::uint32_t if_index, AddressFamily family,
                         const std::string& gateway) {
  // One node serves both address families of an interface. Its rows are fixed by the first call:
  // if that was for IPv4, a later IPv6 route neither changes the metric row nor repeats the DNS
  // probes.
  if (auto it = context.nic_nodes.find(if_index); it != context.nic_nodes.end()) return it->second;
  const Facts& facts = context.facts;
  const std::string id = "nic-" + std::to_string(if_index);
  const std::string_view up_status = adapter.oper_up ? status_text::kOk : status_text::kDown;

  std::vector<NodeItem> rows;
  // The IPv4 row stays even without an address, as "--", and carries the adapter's up or down
  // status; the IPv6 row is left out when empty.
  const std::string ipv4 = adapter_ipv4_list_text(facts.adapters, if_index);
  rows.push_back(make_item("ipv4", "IPv4", ipv4.empty() ? "--" : ipv4, up_status, "", row_role::kAddr));
  if (std::string ipv6 = adapter_ipv6_list_text(facts.adapters, if_index); !ipv6.empty())
    rows.push_back(make_item("ipv6", "IPv6", ipv6, "", "", row_role::kProp));
  rows.push_back(make_item("ifindex", "ifIndex", std::to_string(if_index), "", "", row_role::kProp));
  if (auto metric = candidate_metric(facts, if_index, family, gateway))
    rows.push_back(make_item("metric", "metric", std::to_string(*metric), "", "", row_role::kProp));
  if (std::string link = link_text(context, adapter); !link.empty())
    rows.push_back(make_item("link", "link", link, "", "", row_role::kProp));
  for (NodeItem& row : add_dns_probe_items(context, if_index, "Physical DNS")) rows.push_back(std::move(row));

  // The assessment is optional, so the subtitle must read well without it; when present, its role
  // and confidence are appended.
  std::string sub = "carrier / route interface";
  if (auto it = facts.adapter_assessments_by_if_index.find(if_index); it != facts.adapter_assessments_by_if_index.end())
    sub = dot_join({sub, "assessed " + it->second.role + " " + shortest_decimal(it->second.confidence)});
  add_node(context, id, adapter.friendly_name, sub, node_kind::kNic, up_status, std::move(rows), false);
  // Recorded under the interface index alone, which is what the lookup at the top tests. Without
  // this entry the next route on the interface would build the node again.
  context.nic_nodes.emplace(if_index, id);
  return id;
}

// Whether the system's best route of the family leaves through this
// interface toward this gateway (gateway "" for a gateway-less route).
bool is_selected_route(const Facts& facts, AddressFamily family, std::uint32_t if_index, const std::string& gateway) {
  const auto& best = family == AddressFamily::IPv6 ? facts.egress.best_route_v6 : facts.egress.best_route_v4;
  const std::string& egress_gateway = family == AddressFamily::IPv6 ? facts.egress.ipv6_gateway : facts.egress.ipv4_gateway;
  if (!best || best->if_index != if_index) return false;
  return gateway.empty() ? egress_gateway.empty() : (egress_gateway.empty() || egress_gateway == gateway);
}

// The public address the run echoes for the family; it leaves through the
// selected route.
std::string_view public_probe_target(AddressFamily family) {
  return family == AddressFamily::IPv6 ? probe_targets::kPublicProbeV6 : probe_targets::kPublicProbeV4;
}

// Uses the row id "probe", the same as the active probe's row, so that an upsert puts the observed
// peer in its place. The row's probe flag is not set, because nothing was sent to this endpoint.
NodeItem observed_probe_row(const std::string& endpoint) {
  return make_item("probe", "remote", endpoint, status_text::kOk, "established \u00b7 passive", row_role::kAddr);
}

// The edge into an ISP node that an observed connection upgrades. The
// selected route's edge was drawn by the active probe, at full confidence
// already and broken when the public echo failed; a connection established
// through it shows the path carrying traffic, and the edge then says so as
// the node does.
void add_observed_edge(GraphContext& context, const std::string& from, const std::string& from_item,
                       const std::string& to, const std::string& evidence) {
  add_or_raise_edge(context, from, from_item, to, edge_kind::kMain, 1.0, evidence, false);
  // The key is source node, source row and target node joined by bars, and must stay in step with
  // the key under which edges are indexed. The index gives a position in context.edges, through
  // which the stored edge is changed directly.
  const auto it = context.edge_index.find(from + "|" + from_item + "|" + to);
  if (it == context.edge_index.end()) return;
  GraphEdge& edge = context.edges[it->second];
  edge.kind = std::string(edge_kind::kMain);
  edge.evidence = evidence;
  edge.bad = false;
}

// The row id comes from the endpoint text, so the same endpoint yields the same id on each call.
// The ISP node must already exist.
void add_observed_rows(GraphContext& context, const std::string& isp_id, const std::vector<std::string>& endpoints) {
  for (std::size_t i = 0; i < endpoints.size() && i < kMaxObservedRows; ++i)
    add_node_item(context, isp_id,
                  make_item("remote-" + slug_identifier(endpoints[i]), "observed", endpoints[i], "", "passive socket",
                            row_role::kProp));
}

// The first row of a new ISP node and the node's status: the active probe of
// the public address on the selected route, the observed peer, or a standby
// candidate.
std::pair<NodeItem, std::string> first_isp_row(GraphContext& context, bool selected, bool observed,
                                               const std::vector<std::string>& endpoints, AddressFamily family,
                                               const Adapter& adapter, std::string_view candidate_meta) {
  const std::string label(family_label(family));
  // The selected route is tested first, so it is probed actively even when peers were observed. An
  // observed route that is not selected and has no endpoints falls through to the standby row.
  if (selected) {
    const std::string_view target = public_probe_target(family);
    const Echo e = echo(context, target);
    NodeItem row = make_item("probe", label, target, e.status, e.latency, row_role::kAddr);
    row.probe = true;
    return {std::move(row), e.status};
  }
  if (observed && !endpoints.empty()) return {observed_probe_row(endpoints.front()), std::string(status_text::kOk)};
  // candidate_meta starts with a space because it is appended directly to the family label, giving
  // text such as "IPv6 candidate · not actively probed" for the label "IPv6".
  return {make_item("probe", "route", adapter.friendly_name, status_text::kWarn, label + std::string(candidate_meta),
                    row_role::kAddr),
          std::string(status_text::kWarn)};
}

// The Internet / ISP hop behind a gateway.
std::string add_isp_after_gateway(GraphContext& context, const Adapter& adapter, std::uint32_t if_index,
                                  const std::string& gateway, const std::string& gateway_id,
                                  const std::string& route_key, bool observed,
                                  const std::vector<std::string>& endpoints, AddressFamily family) {
  // Observation without endpoints has no peer to show, so on an existing node it changes nothing.
  const bool with_peers = observed && !endpoints.empty();
  if (auto it = context.isp_nodes.find(route_key); it != context.isp_nodes.end()) {
    const std::string isp_id = it->second;
    if (!with_peers) return isp_id;
    // The standby or probe wording gives way to the observed connection, even if the node was
    // marked failed: an established socket shows the hop forwards traffic. Row, subtitle, status
    // and edge change together so that they tell the same story.
    if (GraphNode* node = find_node(context, isp_id)) {
      node->status = std::string(status_text::kOk);
      node->sub = "observed routed connection";
    }
    upsert_node_item(context, isp_id, "probe", observed_probe_row(endpoints.front()));
    add_observed_rows(context, isp_id, endpoints);
    add_observed_edge(context, gateway_id, "internet", isp_id, "established socket beyond gateway");
    add_passive_remote_endpoints(context, isp_id, route_key, endpoints);
    return isp_id;
  }

  const std::string label(family_label(family));
  const std::string isp_id =
      "isp-" + std::to_string(if_index) + "-" + std::string(family_id_part(family)) + "-" + slug_identifier(gateway);
  // Decided once here and reused for the probe row, the subtitle and the edge, so that the three
  // agree on which route is the system's own.
  const bool selected = is_selected_route(context.facts, family, if_index, gateway);
  auto [probe_row, status] =
      first_isp_row(context, selected, observed, endpoints, family, adapter, " candidate \u00b7 not actively probed");
  // For a route both selected and observed the subtitle names the active probe, as the probe row
  // does, while the edge below takes its evidence from the connection.
  const std::string sub = selected   ? "active " + label + " reachability"
                          : observed ? "observed routed connection"
                                     : "alternate route candidate";
  std::vector<NodeItem> rows;
  rows.push_back(std::move(probe_row));
  add_node(context, isp_id, "Internet / ISP", sub, node_kind::kIsp, status, std::move(rows), false);
  // Peers are shown only as what an observed connection reached.
  if (observed) add_observed_rows(context, isp_id, endpoints);
  // Entered under the full route key, so two gateways on one interface get separate ISP nodes, and
  // so do the two families.
  context.isp_nodes.emplace(route_key, isp_id);
  if (observed) {
    add_or_raise_edge(context, gateway_id, "internet", isp_id, edge_kind::kMain, 1.0,
                      "established socket beyond gateway", false);
  } else if (selected) {
    // Known broken when the public echo through it failed.
    add_or_raise_edge(context, gateway_id, "internet", isp_id, edge_kind::kMain, 1.0, "active internet probe",
                      status != status_text::kOk);
  } else {
    // A standby route was not tested, so its edge is weak but not marked broken.
    add_or_raise_edge(context, gateway_id, "internet", isp_id, edge_kind::kAlt, 0.45, "standby route candidate", false);
  }
  // Comes last because the peers are attached to the ISP node, which has to be in the graph by
  // then.
  if (with_peers) add_passive_remote_endpoints(context, isp_id, route_key, endpoints);
  return isp_id;
}

// The Internet / ISP hop of a route without a gateway, linked from the NIC.
std::string add_isp_on_link(GraphContext& context, const Adapter& adapter, std::uint32_t if_index,
                            const std::string& nic_id, bool observed, const std::vector<std::string>& endpoints,
                            AddressFamily family) {
  const std::string label(family_label(family));
  const std::string fam(family_id_part(family));
  const std::string nic_row_id = "internet-" + fam + "-direct";
  // "DIRECT" stands where other keys hold the gateway. Both kinds share isp_nodes, and the word
  // cannot equal a gateway address, so on-link and gateway routes of one interface stay apart.
  const std::string route_key = std::to_string(if_index) + "|" + label + "|DIRECT";
  const bool with_peers = observed && !endpoints.empty();

  if (auto it = context.isp_nodes.find(route_key); it != context.isp_nodes.end()) {
    const std::string isp_id = it->second;
    if (!with_peers) return isp_id;
    if (GraphNode* node = find_node(context, isp_id)) {
      node->status = std::string(status_text::kOk);
      node->sub = "observed routed connection \u00b7 gateway-less carrier";
    }
    upsert_node_item(context, isp_id, "probe", observed_probe_row(endpoints.front()));
    // The NIC's row is rewritten too, since there is no gateway node to carry the "Internet" row;
    // otherwise the NIC would still say "no conventional gateway" beside an established
    // connection.
    upsert_node_item(context, nic_id, nic_row_id,
                     make_item(nic_row_id, "Internet", "on-link / point-to-point", status_text::kOk,
                               "established socket route", row_role::kOut));
    add_observed_edge(context, nic_id, nic_row_id, isp_id, "established socket on gateway-less carrier");
    add_passive_remote_endpoints(context, isp_id, route_key, endpoints);
    return isp_id;
  }

  const std::string isp_id = "isp-" + std::to_string(if_index) + "-" + fam + "-direct";
  // The empty gateway makes this true only if the system's best route uses this interface and has
  // no known gateway.
  const bool selected = is_selected_route(context.facts, family, if_index, "");
  auto [probe_row, status] = first_isp_row(context, selected, observed, endpoints, family, adapter,
                                           " on-link candidate \u00b7 not actively probed");
  // Added before the edges below, which start from this row. It takes the ISP node's status, so
  // the NIC shows a failed public probe as well.
  add_node_item(context, nic_id,
                make_item(nic_row_id, "Internet", "on-link / point-to-point", status,
                          observed ? "established socket route" : "no conventional gateway", row_role::kOut));
  std::vector<NodeItem> rows;
  rows.push_back(std::move(probe_row));
  add_node(context, isp_id, "Internet / ISP", "gateway-less " + label + " carrier via " + adapter.friendly_name,
           node_kind::kIsp, status, std::move(rows), false);
  context.isp_nodes.emplace(route_key, isp_id);
  // Observation outranks selection here: an established connection draws a sound main edge even if
  // the public echo failed. Only a selected route without observation can be drawn broken.
  if (observed) {
    add_or_raise_edge(context, nic_id, nic_row_id, isp_id, edge_kind::kMain, 1.0,
                      "established socket on gateway-less carrier", false);
  } else if (selected) {
    add_or_raise_edge(context, nic_id, nic_row_id, isp_id, edge_kind::kMain, 1.0,
                      "active internet probe on gateway-less carrier", status != status_text::kOk);
  } else {
    add_or_raise_edge(context, nic_id, nic_row_id, isp_id, edge_kind::kAlt, 0.45, "gateway-less route candidate",
                      false);
  }
  if (with_peers) add_passive_remote_endpoints(context, isp_id, route_key, endpoints);
  return isp_id;
}

}  // namespace

// Finds values by their shape at the end of a line, not by label, so the wording before the colon
// does not matter. The first match of each pattern wins: lines ending in ": 85%" and ": -52" give
// "85% (-52 dBm)". Without a percentage the result is "", even if a dBm value is present, and
// link_text then shows the bitrate.
std::string wifi_signal_text(std::string_view wlan_text) {
  const auto percent_pattern = regex_compile("(?m):\\s*(\\d{1,3})%\\s*$");
  if (!percent_pattern) return {};
  const auto percent = regex_first_match(*percent_pattern, wlan_text);
  if (!percent || percent->groups.size() < 2 || !percent->groups[1]) return {};
  std::string text = *percent->groups[1] + "%";
  if (const auto dbm_pattern = regex_compile("(?m):\\s*(-\\d{1,3})\\s*$")) {
    const auto dbm = regex_first_match(*dbm_pattern, wlan_text);
    if (dbm && dbm->groups.size() >= 2 && dbm->groups[1]) text += " (" + *dbm->groups[1] + " dBm)";
  }
  return text;
}

// Lets callers compare routes without drawing them. It must complete an empty gateway exactly as
// add_egress_chain does, or is_drawn_route would miss routes already drawn. A given gateway is
// returned unchanged and unchecked; an unknown interface leaves it empty.
std::string egress_chain_gateway(const Facts& facts, std::uint32_t if_index, const std::string& gateway,
                                 AddressFamily family) {
  if (!gateway.empty()) return gateway;
  const Adapter* adapter = lookup_adapter_by_ifindex(facts.adapters, if_index);
  return adapter ? complete_gateway(facts, *adapter, if_index, family) : std::string();
}

std::optional<EgressChainIds> add_egress_chain(GraphContext& context, std::uint32_t if_index, std::string gateway,
                                               AddressFamily family, const EgressChainOptions& options) {
  const bool observed = options.observed;
  const std::vector<std::string>& remote_endpoints = options.remote_endpoints;
  const Facts& facts = context.facts;
  const Adapter* found = lookup_adapter_by_ifindex(facts.adapters, if_index);
  // The one case without a result. It is settled before the first node is added, so an unknown
  // interface leaves the graph untouched.
  if (!found) return std::nullopt;
  const Adapter& adapter = *found;
  if (gateway.empty()) gateway = complete_gateway(facts, adapter, if_index, family);

  EgressChainIds ids;
  ids.nic_id = add_nic_node(context, adapter, if_index, family, gateway);

  // Still empty after completion means an on-link route. gateway_id is left unset, and so is
  // isp_id when no Internet hop is asked for, so callers must check the ids they use.
  if (gateway.empty()) {
    if (options.internet_hop)
      ids.isp_id = add_isp_on_link(context, adapter, if_index, ids.nic_id, observed, remote_endpoints, family);
    return ids;
  }

  const std::string label(family_label(family));
  const std::string fam(family_id_part(family));
  const std::string slug = slug_identifier(gateway);
  const std::string route_key = std::to_string(if_index) + "|" + label + "|" + gateway;
  // A known gateway is not pinged or linked again. Only observed peers alter it, replacing its
  // "Internet" row whether that showed a probe or a standby candidate.
  if (auto it = context.gateway_nodes.find(route_key); it != context.gateway_nodes.end()) {
    ids.gateway_id = it->second;
    if (observed && !remote_endpoints.empty())
      upsert_node_item(context, ids.gateway_id, "internet",
                       make_item("internet", "Internet", remote_endpoints.front(), status_text::kOk,
                                 "established socket", row_role::kOut));
  } else {
    ids.gateway_id = "gw-" + std::to_string(if_index) + "-" + fam + "-" + slug;
    const std::string nic_row_id = "gateway-" + fam + "-" + slug;
    // A link-local next hop is only reachable through its interface.
    std::string target = gateway;
    // For interface 12, fe80::1 is pinged as fe80::1%12. Only the ping target gets the suffix;
    // rows, ids and the route key keep the gateway as given.
    if (starts_with(gateway, "fe80:") && !contains(gateway, "%")) target.append("%").append(std::to_string(if_index));
    const Echo e = echo(context, target);
    // The selected route carries the run's public echo: its answer shows the
    // path beyond a gateway that ignores echo itself.
    const bool selected = is_selected_route(facts, family, if_index, gateway);
    const std::optional<Echo> public_echo =
        selected ? std::optional<Echo>(echo(context, public_probe_target(family))) : std::nullopt;

    NodeItem nic_row = make_item(nic_row_id, "gateway " + label, gateway, e.status, e.latency, row_role::kOut);
    nic_row.probe = true;
    // The row has to be on the NIC before the edge further down, which uses nic_row_id as its
    // starting point.
    add_node_item(context, ids.nic_id, std::move(nic_row));

    std::vector<NodeItem> rows;
    NodeItem address = make_item("address", label, gateway, e.status, e.latency, row_role::kAddr);
    address.probe = true;
    rows.push_back(std::move(address));
    // An observed connection takes the "Internet" row even on the selected route; the public echo
    // was still made there and counts in hop_broken below.
    if (observed) {
      rows.push_back(make_item("internet", "Internet",
                               remote_endpoints.empty() ? "route candidate" : remote_endpoints.front(),
                               status_text::kOk, "established socket", row_role::kOut));
    } else if (public_echo) {
      NodeItem internet = make_item("internet", "Internet", public_probe_target(family), public_echo->status,
                                    "active probe", row_role::kOut);
      internet.probe = true;
      rows.push_back(std::move(internet));
    } else {
      rows.push_back(make_item("internet", "Internet", "route candidate", status_text::kWarn, "not constrained/probed",
                               row_role::kOut));
    }
    rows.push_back(make_item("ifindex", "ifIndex", std::to_string(if_index), "", "", row_role::kProp));
    // The server is a DHCPv4 one, so it is shown only on the gateway of an IPv4 route.
    if (family != AddressFamily::IPv6 && !adapter.dhcpv4_server.empty())
      rows.push_back(make_item("dhcp", "DHCP", adapter.dhcpv4_server, "", "", row_role::kProp));
    add_node(context, ids.gateway_id, "Gateway", dot_join({gateway, label + " via " + adapter.friendly_name}),
             node_kind::kGateway, e.status, std::move(rows), false);
    context.gateway_nodes.emplace(route_key, ids.gateway_id);
    // A gateway that ignores echo but forwards the public one is no broken hop.
    const bool hop_broken = !e.ok && !(public_echo && public_echo->ok);
    add_or_raise_edge(context, ids.nic_id, nic_row_id, ids.gateway_id, edge_kind::kMain, 1.0,
                      "interface " + label + " next hop", hop_broken);
  }

  // Runs for new and reused gateways alike, so a chain first drawn without an Internet hop gains
  // one when a later call asks for it.
  if (options.internet_hop)
    ids.isp_id = add_isp_after_gateway(context, adapter, if_index, gateway, ids.gateway_id, route_key, observed,
                                       remote_endpoints, family);
  return ids;
}

}  // namespace qv
