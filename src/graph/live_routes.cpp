/*
 * Groups one process's established TCP sockets by the interface, address family and next hop they
 * leave through, and draws passively observed peers as remote nodes. Grouping reads the TCP table
 * through a pid index built on first use, settles the interface from the socket's local address
 * or, failing that, from the best route to the peer, and caches the finished list in the context.
 * Drawing is keyed by route key: a known key extends the existing node and links the new source to
 * it, an unknown one creates the node. The two halves share only the GraphContext, and neither
 * probes a peer.
 */
#include "graph/live_routes.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "facts/adapter_assessment.h"
#include "facts/proxy_references.h"
#include "graph/graph_model.h"
#include "util/ip_address.h"
#include "util/text_functions.h"
#include "util/unicode_text.h"
#include "win/adapters.h"

namespace qv {

namespace {

constexpr std::size_t kMaxGroupEndpoints = 5;
constexpr std::size_t kMaxGroupLocalAddresses = 3;
// This limit holds for one call, not for one node: a node that later calls extend can show more
// than eight peers.
constexpr std::size_t kMaxPassiveAddresses = 8;

// The grouping loop searches the evidence for the words "local source/interface", so a rewording
// has to keep them in this text and out of the other one.
constexpr std::string_view kLocalSourceEvidence = "live established socket + local source/interface";
constexpr std::string_view kRouteEvidence = "live established socket + Find-NetRoute";

bool is_gateway_text(std::string_view hop) { return !hop.empty() && hop != "0.0.0.0" && hop != "::"; }

// The adapter that holds the local address (IPv4 list first, then IPv6).
const Adapter* adapter_with_address(const std::vector<Adapter>& adapters, std::string_view local) {
  // The first adapter in list order wins. The result points into the vector passed in, so it stays
  // valid only while that vector is unchanged.
  for (const Adapter& adapter : adapters) {
    for (const auto& [address, prefix] : adapter.ipv4_addresses)
      if (same_address(address, local)) return &adapter;
    for (const auto& [address, prefix] : adapter.ipv6_addresses)
      if (same_address(address, local)) return &adapter;
  }
  return nullptr;
}

// The positions of the process's rows in the TCP table, in table order.
const std::vector<std::size_t>& tcp_rows_of(GraphContext& context, std::uint32_t pid) {
  // The index stores row positions, not copies, and is built once per context. Changing or
  // reordering tcp_connections afterwards would make it point at the wrong rows.
  if (!context.tcp_rows_by_pid) {
    auto& index = context.tcp_rows_by_pid.emplace();
    const std::vector<TcpSocketEntry>& rows = context.facts.tcp_connections;
    for (std::size_t i = 0; i < rows.size(); ++i) index[rows[i].pid].push_back(i);
  }
  // A shared empty list lets the function return a reference for a pid without rows and without
  // adding an entry to the index.
  static const std::vector<std::size_t> kNone;
  const auto it = context.tcp_rows_by_pid->find(pid);
  return it == context.tcp_rows_by_pid->end() ? kNone : it->second;
}

// Takes the rows in table order; each one is skipped, joins a group or starts one. Seven sockets
// to six different endpoints over the same interface, family and hop give one group with
// socket_count 7 and five listed endpoints, because the lists are capped and the count is not.
std::vector<LiveRouteGroup> compute_groups(const Facts& facts, const std::vector<std::size_t>& rows) {
  std::vector<LiveRouteGroup> groups;
  // A busy process holds many sockets to the same peers (a proxy core's
  // nodes, a CDN): the system is asked once per peer address.
  std::unordered_map<std::string_view, std::optional<BestRoute>> routes_by_remote;
  // The default-route hop of an interface and family, read from the table once.
  std::map<std::pair<std::uint32_t, AddressFamily>, std::string> default_hops;
  for (std::size_t position : rows) {
    const TcpSocketEntry& socket = facts.tcp_connections[position];
    if (socket.state != kTcpStateEstablished) continue;
    const std::string& remote = socket.remote_address;
    if (remote.empty() || is_local_address(facts, remote) || is_unspecified_address(remote)) continue;

    const AddressFamily family = family_of_text(remote);
    // The keys are views of the strings in facts.tcp_connections, which outlive this map. An
    // address that cannot be parsed, or has no route, stays in the map as an empty optional, so it
    // is not looked up again.
    auto [known, inserted] = routes_by_remote.try_emplace(remote);
    if (inserted) {
      if (const auto address = parse_ip_literal(remote)) known->second = best_route_for(*address);
    }
    const std::optional<BestRoute>& best = known->second;

    const std::string& local = socket.local_address;
    const Adapter* adapter = nullptr;
    std::uint32_t if_index = 0;
    std::string_view evidence;
    // An unspecified or loopback source says nothing about the outgoing interface, so such sockets
    // go to the route lookup below.
    if (!local.empty() && !is_unspecified_address(local) && !is_loopback_host(local))
      adapter = adapter_with_address(facts.adapters, local);
    // The source address belongs to the socket itself, while the route lookup tells only what
    // would be chosen now, so an address match comes first.
    if (adapter) {
      if_index = adapter->if_index;
      evidence = kLocalSourceEvidence;
    } else if (best) {
      if_index = best->if_index;
      // The adapter can still be null here. The group is then kept with an empty label, the
      // unknown role and confidence 0.
      adapter = lookup_adapter_by_ifindex(facts.adapters, if_index);
      evidence = kRouteEvidence;
    } else {
      continue;  // no way to tell where it leaves
    }

    std::string next_hop;
    // The best route's gateway counts only if that route leaves by the interface chosen above. For
    // a socket bound on interface 7 while the best route uses interface 12, the hop comes from
    // interface 7's default route instead. An on-link best route takes the same fallback.
    if (best && best->if_index == if_index && is_gateway_text(best->next_hop)) {
      next_hop = best->next_hop;
    } else {
      auto [hop, fresh] = default_hops.try_emplace({if_index, family});
      // An empty hop is remembered too, so an interface without a gateway is searched once per
      // family.
      if (fresh) hop->second = default_route_hop(facts.routes, if_index, family);
      next_hop = hop->second;
    }
    const std::string endpoint = format_host_port(remote, socket.remote_port);

    // These three fields identify a group. The sort at the end compares the same three, so no two
    // groups tie there.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const LiveRouteGroup& g) {
      return g.if_index == if_index && g.family == family && g.next_hop == next_hop;
    });
    if (group != groups.end()) {
      ++group->socket_count;
      if (group->remote_endpoints.size() < kMaxGroupEndpoints && !list_contains_str(group->remote_endpoints, endpoint))
        group->remote_endpoints.push_back(endpoint);
      if (!local.empty() && group->local_addresses.size() < kMaxGroupLocalAddresses &&
          !list_contains_str(group->local_addresses, local))
        group->local_addresses.push_back(local);
      // One socket matched by its local address raises the whole group to the stronger evidence; a
      // later socket known only by route does not lower it again.
      if (contains(evidence, "local source/interface")) group->evidence = std::string(evidence);
      continue;
    }

    // Label, role, confidence and the two flags are set from the group's first socket and are not
    // revisited when others join.
    LiveRouteGroup g;
    g.label = adapter ? adapter->friendly_name : std::string();
    if (g.label.empty()) {
      if (const Adapter* by_index = lookup_adapter_by_ifindex(facts.adapters, if_index))
        g.label = by_index->friendly_name;
    }
    // Without an assessment the role is unknown, the confidence 0 and both flags false.
    const AdapterAssessment* assessment = nullptr;
    if (adapter) {
      auto it = facts.adapter_assessments_by_if_index.find(adapter->if_index);
      if (it != facts.adapter_assessments_by_if_index.end()) assessment = &it->second;
    }
    g.next_hop = next_hop;
    g.role = assessment ? assessment->role : std::string(adapter_role::kUnknown);
    g.remote_endpoints.push_back(endpoint);
    if (!local.empty()) g.local_addresses.push_back(local);
    g.evidence = std::string(evidence);
    g.confidence = assessment ? assessment->confidence : 0.0;
    g.socket_count = 1;
    g.weight = 1.0;
    g.if_index = if_index;
    g.family = family;
    g.tunnel_like = assessment_is_tunnel_like(assessment).value_or(false);
    g.carrier = assessment_is_carrier(assessment).value_or(false);
    groups.push_back(std::move(g));
  }
  std::stable_sort(groups.begin(), groups.end(), [](const LiveRouteGroup& a, const LiveRouteGroup& b) {
    if (a.if_index != b.if_index) return a.if_index < b.if_index;
    if (a.family != b.family) return a.family < b.family;
    return a.next_hop < b.next_hop;
  });
  return groups;
}

// The row key "remote-hop" is also the name the edges below start from, so the two have to stay
// equal.
NodeItem remote_hop_row(const std::string& first) {
  return make_item("remote-hop", "remote", first, status_text::kOk, "passively observed; no probe", row_role::kOut);
}

}  // namespace

// The gateway test comes after the choice by metric. An on-link default route with metric 5 beats
// a gateway route with metric 25, and the result is then empty. The strict comparison keeps the
// earlier route on a tie.
std::string default_route_hop(const std::vector<RouteEntry>& routes, std::uint32_t if_index, AddressFamily family) {
  const RouteEntry* lowest = nullptr;
  for (const RouteEntry& route : routes) {
    if (!is_default_route(route, family) || route.if_index != if_index) continue;
    if (!lowest || route.metric < lowest->metric) lowest = &route;
  }
  return lowest && is_gateway_text(lowest->next_hop) ? lowest->next_hop : std::string();
}

// An empty list is cached as well. Later changes to the facts do not reach a pid that has already
// been asked for.
std::vector<LiveRouteGroup> group_live_sockets_by_route(GraphContext& context, std::uint32_t pid) {
  if (auto it = context.route_groups.find(pid); it != context.route_groups.end()) return it->second;
  std::vector<LiveRouteGroup> groups = compute_groups(context.facts, tcp_rows_of(context, pid));
  context.route_groups.emplace(pid, groups);
  return groups;
}

std::string add_passive_remote_endpoints(GraphContext& context, std::string_view source_id, std::string_view route_key,
                                         const std::vector<std::string>& addresses) {
  std::vector<std::string> peers;
  for (const std::string& address : addresses) {
    if (address.empty() || (!peers.empty() && peers.back() == address)) continue;
    if (peers.size() == kMaxPassiveAddresses) break;
    peers.push_back(address);
  }
  if (source_id.empty() || peers.empty()) return {};

  if (auto it = context.remote_nodes.find(route_key); it != context.remote_nodes.end()) {
    const std::string remote_id = it->second;
    upsert_node_item(context, source_id, "remote-hop", remote_hop_row(peers.front()));
    if (const GraphNode* node = find_node(context, remote_id)) {
      // The values are copied first because adding rows changes the very list they come from.
      std::vector<std::string> shown;
      for (const NodeItem& row : node->items) shown.push_back(row.v);
      for (const std::string& peer : peers) {
        if (list_contains_str(shown, peer)) continue;
        add_node_item(context, remote_id,
                      make_item("endpoint-" + slug_identifier(peer), "remote", peer, "", "passive socket observation",
                                row_role::kProp));
      }
    }
    add_or_raise_edge(context, source_id, "remote-hop", remote_id, edge_kind::kMain, 1.0,
                      "passive established socket endpoint", false);
    return remote_id;
  }

  const std::string remote_id = "remote-" + slug_identifier(route_key);
  std::vector<NodeItem> rows;
  rows.push_back(make_item("address", "remote", peers.front(), status_text::kOk,
                           "passively observed established socket \u00b7 not probed", row_role::kAddr));
  // The first peer is already the "address" row, so numbering starts at 1: three peers give
  // "address", "endpoint-1" and "endpoint-2". Rows added by later calls use the peer's slug
  // instead of a number.
  for (std::size_t i = 1; i < peers.size(); ++i)
    rows.push_back(make_item("endpoint-" + std::to_string(i), "remote", peers[i], "", "passive socket observation",
                             row_role::kProp));
  rows.push_back(make_item("mode", "mode", "passive only", "", "no reachability probe issued", row_role::kProp));
  add_node(context, remote_id, "Remote endpoint(s)", "observed beyond ISP \u00b7 identity/role not assumed",
           node_kind::kRemote, status_text::kOk, std::move(rows), false);
  context.remote_nodes.emplace(std::string(route_key), remote_id);
  upsert_node_item(context, source_id, "remote-hop", remote_hop_row(peers.front()));
  add_or_raise_edge(context, source_id, "remote-hop", remote_id, edge_kind::kMain, 1.0,
                    "passive established socket endpoint", false);
  return remote_id;
}

}  // namespace qv
