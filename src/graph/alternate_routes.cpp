/*
 * Draws the default routes left over after the earlier build steps, each as a row on "app" with an
 * edge to the NIC node of its egress chain. Candidates are sorted by metric, filtered against
 * context.selected_routes and passed to one helper per family, IPv4 first. The helpers call
 * add_egress_chain before adding row and edge, because the edge needs the NIC id it returns. The
 * step therefore has to follow those that create "app" and fill selected_routes.
 */
#include "graph/alternate_routes.h"

#include <algorithm>
#include <optional>
#include <string>

#include "graph/egress_chain.h"
#include "graph/graph_model.h"
#include "util/text_functions.h"

namespace qv {

namespace {

constexpr std::string_view kApp = "app";
// Same value as the standby edges in egress_chain.cpp, so an alternate route reads alike along its
// whole path; main edges use 1.0.
constexpr double kAlternateConfidence = 0.45;

std::string metric_meta(const PhysicalCandidate& c) { return "metric " + std::to_string(c.total_metric); }

void add_ipv4_alternate(GraphContext& context, const PhysicalCandidate& c) {
  const std::optional<EgressChainIds> ids =
      add_egress_chain(context, c.if_index, c.gateway, AddressFamily::IPv4, {});
  // No chain comes back when the interface has no adapter record. Leaving here keeps "app" free of
  // a row whose edge would have no target.
  if (!ids || ids->nic_id.empty()) return;
  const std::string row_id = "alt-" + std::to_string(c.if_index) + "-" + slug_identifier(c.gateway);
  add_node_item(context, kApp,
                make_item(row_id, "route(alt)", c.friendly_name, status_text::kWarn, metric_meta(c), row_role::kOut));
  add_or_raise_edge(context, kApp, row_id, ids->nic_id, edge_kind::kAlt, kAlternateConfidence,
                    "UP default-route candidate \u00b7 effective metric " + std::to_string(c.total_metric), false);
}

void add_ipv6_route(GraphContext& context, const PhysicalCandidate& c) {
  const EgressFacts& egress = context.facts.egress;
  // An unknown system gateway matches any candidate on the interface; a known one must equal the
  // candidate's gateway text exactly. With best interface 12 and gateway fe80::1, a candidate on
  // 12 via fe80::2 becomes "route6(alt)".
  const bool selected = egress.best_route_v6 && egress.best_route_v6->if_index == c.if_index &&
                        (egress.ipv6_gateway.empty() || egress.ipv6_gateway == c.gateway);
  // Selected or not, nothing was observed on the route: the chain shows the
  // selected route's public echo.
  const std::optional<EgressChainIds> ids = add_egress_chain(context, c.if_index, c.gateway, AddressFamily::IPv6, {});
  if (!ids || ids->nic_id.empty()) return;
  const std::string row_id = "route6-" + std::to_string(c.if_index) + "-" + slug_identifier(c.gateway);
  add_node_item(context, kApp,
                make_item(row_id, selected ? "route6" : "route6(alt)", c.friendly_name,
                          selected ? status_text::kOk : status_text::kWarn, metric_meta(c), row_role::kOut));
  if (selected) {
    add_or_raise_edge(context, kApp, row_id, ids->nic_id, edge_kind::kMain, 1.0, "selected IPv6 default route", false);
  } else {
    add_or_raise_edge(context, kApp, row_id, ids->nic_id, edge_kind::kAlt, kAlternateConfidence,
                      "UP IPv6 default-route candidate", false);
  }
}

}  // namespace

std::vector<PhysicalCandidate> candidates_by_metric(const std::vector<PhysicalCandidate>& candidates) {
  std::vector<PhysicalCandidate> ordered = candidates;
  std::stable_sort(ordered.begin(), ordered.end(), [](const PhysicalCandidate& a, const PhysicalCandidate& b) {
    if (a.total_metric != b.total_metric) return a.total_metric < b.total_metric;
    return a.if_index < b.if_index;
  });
  return ordered;
}

bool is_drawn_route(const GraphContext& context, const PhysicalCandidate& candidate) {
  const Facts& facts = context.facts;
  // The closing bar keeps interface 1 from matching a key of interface 12, and what follows it in
  // the key is the recorded gateway, possibly empty.
  const std::string prefix =
      std::to_string(candidate.if_index) + "|" + std::string(family_label(candidate.family)) + "|";
  const std::string gateway = egress_chain_gateway(facts, candidate.if_index, candidate.gateway, candidate.family);
  for (const std::string& key : context.selected_routes) {
    if (!key.starts_with(prefix)) continue;
    const std::string recorded = key.substr(prefix.size());
    if (egress_chain_gateway(facts, candidate.if_index, recorded, candidate.family) == gateway) return true;
  }
  return false;
}

void add_alternate_routes(GraphContext& context) {
  const Facts& facts = context.facts;
  // Order matters beyond display: a NIC node is built once per interface, so the first candidate
  // to reach it decides its metric row.
  for (const PhysicalCandidate& c : candidates_by_metric(facts.physical_candidates_v4)) {
    if (is_drawn_route(context, c)) continue;
    add_ipv4_alternate(context, c);
  }
  for (const PhysicalCandidate& c : candidates_by_metric(facts.physical_candidates_v6)) {
    if (is_drawn_route(context, c)) continue;
    add_ipv6_route(context, c);
  }
}

}  // namespace qv
