/*
 * Draws the campus portal and its API as two nodes and links the portal to the network nodes that
 * probably carry its traffic. campus_carrier_candidates picks those nodes from the route to the
 * portal, drawing egress chains on the way, and falls back to gateways already in the graph.
 * add_campus_nodes then turns the stored probe results into rows, adds one row and one weighted
 * edge per candidate, and hangs the API node off the portal's "api" row. The fallback reads
 * context.gateway_nodes, so this has to run after the steps that draw gateways.
 */
#include "graph/campus_nodes.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "graph/alternate_routes.h"
#include "graph/egress_chain.h"
#include "graph/graph_model.h"
#include "graph/probe_cache.h"
#include "probe/probe_targets.h"
#include "util/ip_address.h"
#include "util/text_functions.h"
#include "win/adapters.h"
#include "win/table_records.h"

namespace qv {

namespace {

constexpr std::string_view kPortalNode = "kepportal";
constexpr std::string_view kApiNode = "kepapi";
// Limits the underlying carriers tried behind a tunnel and, separately, the gateways used as a
// fallback.
constexpr std::size_t kMaxCarriers = 6;
// The weights rank the evidence and end up on the edges: 1.0 for a gateway on the route, 0.9 for a
// NIC without one, 0.58 and 0.42 for carriers assumed beneath a tunnel, and 0.3 for a gateway that
// merely exists.
constexpr double kTunnelFirstCarrier = 0.58;
constexpr double kTunnelOtherCarrier = 0.42;
constexpr double kGatewayCarrier = 1.0;
constexpr double kGatewaylessCarrier = 0.9;
constexpr double kExistingGateway = 0.3;

// The first candidate with a key wins. If two carriers lead to the same gateway, it keeps the
// label and weight of the first, such as 0.58, and the second is dropped. Empty keys are ignored,
// since they name no node.
void add_candidate(std::vector<CampusCandidate>& candidates, std::string key, std::string label, double weight) {
  if (key.empty()) return;
  for (const CampusCandidate& c : candidates)
    if (c.key == key) return;
  candidates.push_back(CampusCandidate{std::move(key), std::move(label), weight});
}

// The unspecified address of either family, like an empty text, means that the destination is on
// the link itself. The comparison is by exact text.
bool is_real_next_hop(std::string_view hop) { return !hop.empty() && hop != "0.0.0.0" && hop != "::"; }

// The next hop of the interface's lowest-metric IPv4 default route (the
// first in table order among equal metrics); "" when there is none.
std::string default_next_hop(const Facts& facts, std::uint32_t if_index) {
  const RouteEntry* lowest = nullptr;
  for (const RouteEntry& route : facts.routes) {
    if (!is_default_route(route, AddressFamily::IPv4) || route.if_index != if_index) continue;
    // The strict comparison keeps the earlier route on a tie: with metrics 25, 10 and 10 the first
    // route with 10 is returned.
    if (!lowest || route.metric < lowest->metric) lowest = &route;
  }
  return lowest ? lowest->next_hop : std::string();
}

// Holds the display texts of one probe, formatted once so that the node, its rows and its edges
// agree.
struct ProbeState {
  std::string status;
  std::string latency;
};

// Same as make_item, but marks the row as the result of a probe. Rows that only describe a setting
// or a detail use make_item directly.
NodeItem probe_row(std::string_view id, std::string_view k, std::string_view v, std::string_view status,
                   std::string_view meta, std::string_view role) {
  NodeItem row = make_item(id, k, v, status, meta, role);
  row.probe = true;
  return row;
}

NodeItem resolver_row(GraphContext& context, std::size_t i, std::string_view resolver) {
  // The probe decides status and time, while the stored campus facts supply the flag and, when not
  // empty, the answer. Otherwise the address from the probe is shown as the answer.
  const DnsProbeResult d = dns_cache_lookup_or_query(context, resolver);
  const std::string status(d.ok ? status_text::kOk : status_text::kFail);
  const auto& answers = context.facts.campus.dns;
  const auto entry = answers.find(std::string(resolver));
  const bool found = entry != answers.end();
  const std::string answer = found && !entry->second.answer.empty() ? entry->second.answer : d.address;
  const std::string flag = found ? entry->second.kind : std::string();
  // A time is shown only for a successful probe with a non-negative duration: 12 gives "12 ms",
  // while a failure or a negative value gives "T/O".
  const std::string time = d.ok && d.elapsed_ms >= 0 ? std::to_string(d.elapsed_ms) + " ms" : "T/O";

  NodeItem row = probe_row("dns-" + std::to_string(i), i == 0 ? "DNS" : "DNS(\u5907)", resolver, status,
                           latency_text(d.ok, d.elapsed_ms), row_role::kProp);
  row.detail = ItemDetail{"DNS " + std::string(resolver),
                          i == 0 ? "Kep resolver \u00b7 primary" : "Kep resolver \u00b7 backup",
                          std::string(detail_kind::kDns),
                          status,
                          {make_item("resolve", "resolve", probe_targets::kProbeHostName, status, "", row_role::kProp),
                           make_item("answer", "answer", answer, status, "", row_role::kProp),
                           make_item("flag", "flag", flag, "", "", row_role::kProp),
                           make_item("time", "time", time, status, "", row_role::kProp)}};
  return row;
}

}  // namespace

// This is more than a query: it adds egress chains to the context while it looks for candidates,
// so its place among the building steps matters.
std::vector<CampusCandidate> campus_carrier_candidates(GraphContext& context) {
  const Facts& facts = context.facts;
  const std::string portal(probe_targets::kCampusPortal);
  std::vector<CampusCandidate> candidates;

  std::optional<BestRoute> route;
  // Each lookup depends on the one before it. An assessment can only be set if both the adapter
  // and the route were found, which is why the carrier branch may use route without another check.
  if (const auto address = parse_ip_literal(portal)) route = best_route_for(*address);
  const Adapter* adapter = route ? lookup_adapter_by_ifindex(facts.adapters, route->if_index) : nullptr;
  const AdapterAssessment* assessment = nullptr;
  if (adapter)
    if (auto it = facts.adapter_assessments_by_if_index.find(adapter->if_index);
        it != facts.adapter_assessments_by_if_index.end())
      assessment = &it->second;

  if (assessment_is_carrier(assessment).value_or(false)) {
    std::string hop = route->next_hop;
    // The route may name no usable hop although the interface has a default gateway, so the
    // lowest-metric default route is tried before the carrier is taken to have no gateway.
    if (!is_real_next_hop(hop)) hop = default_next_hop(facts, route->if_index);
    // A route without a real next hop is reached on the carrier's own link:
    // its edge starts at the NIC, never at a gateway node.
    const bool gatewayless = !is_real_next_hop(hop);
    // An unspecified address is cleared so that it is not passed on to the chain as if it were a
    // gateway.
    if (gatewayless) hop.clear();
    const std::optional<EgressChainIds> ids =
        add_egress_chain(context, route->if_index, hop, AddressFamily::IPv4, {.internet_hop = false});
    if (ids && !gatewayless && !ids->gateway_id.empty()) {
      add_candidate(candidates, ids->gateway_id, "Find-NetRoute(" + portal + ") -> carrier gateway", kGatewayCarrier);
    } else if (ids && !ids->nic_id.empty()) {
      add_candidate(candidates, ids->nic_id, "Find-NetRoute(" + portal + ") -> gateway-less carrier",
                    kGatewaylessCarrier);
    }
  } else if (assessment_is_tunnel_like(assessment).value_or(false)) {
    // The route ends in a tunnel, so the carrier beneath it can only be estimated. The carriers
    // are tried in metric order, up to the limit.
    const std::vector<PhysicalCandidate> carriers = candidates_by_metric(facts.physical_candidates_v4);
    for (std::size_t i = 0; i < carriers.size() && i < kMaxCarriers; ++i) {
      const PhysicalCandidate& c = carriers[i];
      const std::optional<EgressChainIds> ids =
          add_egress_chain(context, c.if_index, c.gateway, AddressFamily::IPv4, {.internet_hop = false});
      // A carrier without a chain is skipped but still uses up its position. The higher weight
      // belongs to position 0, so later carriers get 0.42 even if the first one was skipped.
      if (!ids) continue;
      add_candidate(candidates, ids->gateway_id.empty() ? ids->nic_id : ids->gateway_id,
                    "target route enters TUN; viable underlying carrier candidate \u00b7 metric " +
                        std::to_string(c.total_metric),
                    i == 0 ? kTunnelFirstCarrier : kTunnelOtherCarrier);
    }
  }

  // Reached when the interface is unclassified or unknown, and also when the branches above
  // produced no candidate.
  if (candidates.empty()) {
    std::vector<std::string> gateways;
    for (const auto& [key, id] : context.gateway_nodes) gateways.push_back(id);
    // Several keys can map to one node id. Sorting puts equal ids side by side, which std::unique
    // needs, and makes the choice under the limit independent of the map's order.
    std::sort(gateways.begin(), gateways.end());
    gateways.erase(std::unique(gateways.begin(), gateways.end()), gateways.end());
    for (std::size_t i = 0; i < gateways.size() && i < kMaxCarriers; ++i)
      add_candidate(candidates, gateways[i], "no target-specific carrier evidence; existing gateway candidate",
                    kExistingGateway);
  }
  return candidates;
}

void add_campus_nodes(GraphContext& context) {
  const CampusFacts& campus = context.facts.campus;
  const std::string portal(probe_targets::kCampusPortal);
  const std::string api_endpoint = std::string(probe_targets::kCampusApi) + ":8800";
  const ProbeState portal_probe{std::string(campus.portal_ok ? status_text::kOk : status_text::kFail),
                                latency_text(campus.portal_ok, campus.portal_elapsed_ms)};
  // The status follows api_ok but the latency follows api_reachable, so an API that answered
  // without passing the check can show a failed status next to its response time.
  const ProbeState api_probe{std::string(campus.api_ok ? status_text::kOk : status_text::kFail),
                             latency_text(campus.api_reachable, campus.api_elapsed_ms)};

  const std::vector<CampusCandidate> candidates = campus_carrier_candidates(context);

  std::vector<NodeItem> rows;
  rows.push_back(probe_row("address", "IPv4", portal, portal_probe.status, portal_probe.latency, row_role::kAddr));
  rows.push_back(probe_row("api", "Kep API", api_endpoint, api_probe.status, api_probe.latency, row_role::kOut));
  rows.push_back(make_item("http", "HTTP", "srun_portal", portal_probe.status, "", row_role::kProp));
  rows.push_back(make_item("login", "login", campus.online ? campus.user_name : "not detected",
                           campus.online ? status_text::kOk : status_text::kWarn, "", row_role::kProp));
  const std::string_view resolvers[] = {probe_targets::kCampusResolver1, probe_targets::kCampusResolver2};
  // Index 0 is the primary resolver and index 1 the backup; resolver_row picks its labels by that
  // index.
  for (std::size_t i = 0; i < 2; ++i) rows.push_back(resolver_row(context, i, resolvers[i]));
  add_node(context, kPortalNode, "Kep Portal", "HTTP probe \u00b7 srun login", node_kind::kKep, portal_probe.status,
           std::move(rows), false);

  // One portal result applies to every carrier edge, so after a failed probe they are all flagged,
  // whichever candidate they start from.
  const bool portal_bad = portal_probe.status != status_text::kOk;
  for (std::size_t n = 1; n <= candidates.size(); ++n) {
    const CampusCandidate& c = candidates[n - 1];
    const std::string row_id = "kepportal-" + std::to_string(n);
    // The row is placed on the carrier's node and the edge starts at that row, so both must use
    // the same id. With two candidates the ids are kepportal-1 and kepportal-2.
    add_node_item(context, c.key,
                  probe_row(row_id, "Kep Portal", portal, portal_probe.status, portal_probe.latency, row_role::kOut));
    add_or_raise_edge(context, c.key, row_id, kPortalNode, edge_kind::kKep, c.weight, c.label, portal_bad);
  }

  std::vector<NodeItem> api_rows;
  api_rows.push_back(probe_row("address", "IPv4", api_endpoint, api_probe.status, api_probe.latency, row_role::kAddr));
  // A status of 0 means that no HTTP status was obtained and is shown as "closed"; other values
  // are shown as numbers.
  api_rows.push_back(make_item("http8800", "HTTP:8800",
                               campus.api_status != 0 ? std::to_string(campus.api_status) : std::string("closed"),
                               api_probe.status, "", row_role::kProp));
  api_rows.push_back(make_item("title", "title", campus.api_title, "", "", row_role::kProp));
  add_node(context, kApiNode, "Kep API", "MsgApi", node_kind::kKep, api_probe.status, std::move(api_rows), false);
  // The edge starts at the portal row with the id "api" added above, so renaming that row means
  // changing this call too.
  add_or_raise_edge(context, kPortalNode, "api", kApiNode, edge_kind::kKep, 1.0, "Portal-associated API probe",
                    api_probe.status != status_text::kOk);
}

}  // namespace qv
