/*
 * Builds the graph node of a tunnel interface on one layer, along with its address and DNS rows.
 * The first call for an interface and layer gathers the adapter, its assessment, the candidate
 * cores' stacks and the resolver answers into rows, adds the node and remembers its id in
 * context.tun_nodes. A later call finds that id and only merges its flow, so nothing is gathered
 * again. The merge works on a node's rows, so on the first call it has to follow add_node.
 */
#include "graph/tun_node.h"

#include <algorithm>
#include <utility>

#include "facts/adapter_assessment.h"
#include "graph/core_ranking.h"
#include "graph/flow_merge.h"
#include "graph/graph_model.h"
#include "graph/probe_cache.h"
#include "probe/probe_targets.h"
#include "util/dot_separator.h"
#include "util/numbers.h"
#include "util/text_functions.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

std::string address_list_text(const std::vector<std::pair<std::string, std::uint8_t>>& addresses,
                              bool (*skip)(std::string_view)) {
  std::string text;
  for (const auto& [address, prefix] : addresses) {
    if (skip(address)) continue;
    if (!text.empty()) text += ", ";
    text += address + "/" + std::to_string(prefix);
  }
  return text;
}

bool skip_ipv4(std::string_view address) { return address == "0.0.0.0"; }

bool skip_ipv6(std::string_view address) { return starts_with(address, "::1") || starts_with(address, "fe80:"); }

// A negative time reads as "T/O" even when ok is set; a time of 0 gives "0 ms".
std::string dns_time_text(const DnsProbeResult& result) {
  if (result.ok && result.elapsed_ms >= 0) return std::to_string(result.elapsed_ms) + " ms";
  return "T/O";
}

// The distinct tun stacks of the cores that may own the adapter, sorted.
std::vector<std::string> candidate_stacks(const Facts& facts, std::uint32_t if_index) {
  std::vector<std::string> stacks;
  for (const CoreMatch& match : rank_proxy_core_candidates(facts, if_index, nullptr)) {
    const std::string& stack = facts.core_infos[match.core_index].tun_stack;
    if (!stack.empty()) stacks.push_back(stack);
  }
  // std::unique drops only equal neighbours, so the sort has to come first. The size then counts
  // distinct stacks, by which the caller tells one clear stack from several.
  std::sort(stacks.begin(), stacks.end());
  stacks.erase(std::unique(stacks.begin(), stacks.end()), stacks.end());
  return stacks;
}

std::vector<std::string> first_n(const std::vector<std::string>& texts, std::size_t n) {
  // The end is capped at the list's size, so a list shorter than n comes back whole.
  return std::vector<std::string>(texts.begin(),
                                  texts.begin() + static_cast<std::ptrdiff_t>(std::min(n, texts.size())));
}

// The result points into the facts' map and holds only while that entry stays there; null when the
// interface has no assessment.
const AdapterAssessment* assessment_for(const Facts& facts, std::uint32_t if_index) {
  auto it = facts.adapter_assessments_by_if_index.find(if_index);
  return it == facts.adapter_assessments_by_if_index.end() ? nullptr : &it->second;
}

}  // namespace

std::string adapter_ipv4_list_text(const std::vector<Adapter>& adapters, std::uint32_t if_index) {
  const Adapter* adapter = lookup_adapter_by_ifindex(adapters, if_index);
  return adapter ? address_list_text(adapter->ipv4_addresses, skip_ipv4) : std::string();
}

std::string adapter_ipv6_list_text(const std::vector<Adapter>& adapters, std::uint32_t if_index) {
  const Adapter* adapter = lookup_adapter_by_ifindex(adapters, if_index);
  return adapter ? address_list_text(adapter->ipv6_addresses, skip_ipv6) : std::string();
}

std::vector<NodeItem> add_dns_probe_items(GraphContext& context, std::uint32_t if_index, std::string_view prefix) {
  const Adapter* adapter = lookup_adapter_by_ifindex(context.facts.adapters, if_index);
  if (!adapter) return {};
  std::vector<std::string> servers;
  for (const std::string& server : adapter->dns_servers) {
    // A colon marks the text as an IPv6 address, which gets no row.
    if (contains(server, ":")) continue;
    // Compares with the last kept server only: A, A, B gives two rows, while A, B, A gives three.
    if (!servers.empty() && servers.back() == server) continue;
    servers.push_back(server);
  }

  std::vector<NodeItem> rows;
  // i counts the kept servers, so the ids run dns-0, dns-1 without gaps and the first kept server
  // is the primary one.
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const std::string& server = servers[i];
    const DnsProbeResult result = dns_cache_lookup_or_query(context, server);
    const std::string status(result.ok ? status_text::kOk : status_text::kFail);
    NodeItem row = make_item("dns-" + std::to_string(i), i == 0 ? "DNS" : "DNS(\u5907)", server, status,
                             latency_text(result.ok, result.elapsed_ms), row_role::kProp);
    row.probe = true;
    std::vector<NodeItem> detail_rows;
    detail_rows.push_back(make_item("resolve", "resolve", probe_targets::kProbeHostName, status, "", row_role::kProp));
    detail_rows.push_back(make_item("answer", "answer", result.address, status, "", row_role::kProp));
    detail_rows.push_back(make_item("time", "time", dns_time_text(result), status, "", row_role::kProp));
    row.detail =
        ItemDetail{std::string(prefix) + " " + server,
                   dot_join({"resolver", i == 0 ? std::string("primary") : "backup " + std::to_string(i)}),
                   std::string(detail_kind::kDns), status, std::move(detail_rows)};
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string add_tun_adapter_node(GraphContext& context, std::uint32_t if_index, std::int64_t layer,
                                 const FlowEntry& flow) {
  const double confidence = flow.confidence;
  const Facts& facts = context.facts;
  // Clamped before the key and the id are built, so layers -1 and 0 share one node: interface 7
  // has the key "0|7" and the id "tun-7-l0" for both.
  const std::uint64_t level = layer < 0 ? 0 : static_cast<std::uint64_t>(layer);
  const std::string key = std::to_string(level) + "|" + std::to_string(if_index);
  if (auto it = context.tun_nodes.find(key); it != context.tun_nodes.end()) {
    const std::string id = it->second;
    merge_flow_contexts(context, id, node_kind::kTun, flow);
    return id;
  }

  const std::string id = "tun-" + std::to_string(if_index) + "-l" + std::to_string(level);
  const Adapter* adapter = lookup_adapter_by_ifindex(facts.adapters, if_index);
  // Stays null when no adapter has the index; the role, service and signals rows are then left
  // out.
  const AdapterAssessment* assessment = adapter ? assessment_for(facts, adapter->if_index) : nullptr;
  const bool suspected = assessment && assessment->role == adapter_role::kSuspectedTunnel;
  // Comes from the flow that creates the node and marks both the IPv4 row and the node itself.
  const std::string confidence_status = status_word(confidence);

  std::vector<NodeItem> rows;
  const std::string ipv4 = adapter_ipv4_list_text(facts.adapters, if_index);
  // This row is present even without an address, then showing "--"; the IPv6 row is added only
  // when there is one.
  rows.push_back(make_item("ipv4", "IPv4", ipv4.empty() ? "--" : ipv4, confidence_status,
                           confidence_word(flow.evidence, confidence), row_role::kAddr));
  if (std::string ipv6 = adapter_ipv6_list_text(facts.adapters, if_index); !ipv6.empty())
    rows.push_back(make_item("ipv6", "IPv6", ipv6, "", "", row_role::kProp));
  rows.push_back(make_item("ifindex", "ifIndex", std::to_string(if_index), "", "graph layer " + std::to_string(level),
                           row_role::kProp));

  if (assessment) {
    const std::string_view role_status = suspected ? status_text::kWarn : status_text::kNone;
    rows.push_back(make_item("role", "role", assessment->role, role_status,
                             "confidence " + shortest_decimal(assessment->confidence), row_role::kProp));
    if (!assessment->service.empty())
      rows.push_back(make_item("service", "service", assessment->service, "", "", row_role::kProp));
    if (!assessment->reasons.empty())
      rows.push_back(make_item("signals", "signals", join(first_n(assessment->reasons, 4), " | "), role_status, "",
                               row_role::kProp));
  }

  const std::vector<std::string> stacks = candidate_stacks(facts, if_index);
  // One distinct stack is shown plainly. Several, such as gvisor and system, become "gvisor |
  // system" with a warning, because the adapter's owner is then ambiguous; at most three are
  // named. Without a known stack there is no row.
  if (stacks.size() == 1) {
    rows.push_back(make_item("stack", "stack", stacks.front(), "", "", row_role::kProp));
  } else if (stacks.size() > 1) {
    rows.push_back(make_item("stack", "stack", join(first_n(stacks, 3), " | "), status_text::kWarn,
                             "multiple core candidates", row_role::kProp));
  }

  for (NodeItem& row : add_dns_probe_items(context, if_index, "TUN DNS")) rows.push_back(std::move(row));

  // An interface that no adapter matches still gets a node, labelled by its index.
  const std::string label = adapter ? adapter->friendly_name : "Tunnel ifIndex " + std::to_string(if_index);
  const std::string sub = dot_join({suspected ? "tunnel-like / ambiguous route adapter" : "virtual/tunnel adapter",
                                    "layer " + std::to_string(level)});
  // Selected only when the system's IPv4 best route leaves through this
  // interface; without a best route nothing is selected.
  const bool selected = facts.egress.best_route_v4 && facts.egress.best_route_v4->if_index == if_index;
  add_node(context, id, label, sub, node_kind::kTun, confidence_status, std::move(rows), selected);
  // The interface and layer are not among add_node's arguments, so they are set on the stored
  // node, looked up by its id.
  if (GraphNode* node = find_node(context, id)) {
    node->ifIndex = if_index;
    node->layer = level;
  }
  context.tun_nodes.emplace(key, id);
  merge_flow_contexts(context, id, node_kind::kTun, flow);
  return id;
}

}  // namespace qv
