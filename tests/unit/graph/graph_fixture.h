// Shared fixture pieces of the graph tests: hand-built facts records and
// exact views of rows and edges.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "facts/facts.h"
#include "graph/graph_model.h"
#include "graph/graph_types.h"
#include "probe/probe_targets.h"
#include "tests/fake_win/fake_win.h"

namespace qv::test {

// (id, k, v, status, meta, role), the arguments of make_item.
using Row = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;

// (from, fromItem, to, kind, confidence, evidence, bad).
using Edge = std::tuple<std::string, std::string, std::string, std::string, double, std::string, bool>;

inline Row row_of(const NodeItem& item) { return {item.id, item.k, item.v, item.status, item.meta, item.role}; }

inline std::vector<Row> rows_of(const std::vector<NodeItem>& items) {
  std::vector<Row> rows;
  for (const NodeItem& item : items) rows.push_back(row_of(item));
  return rows;
}

inline std::vector<Row> rows_of(const GraphContext& context, std::string_view node_id) {
  const GraphNode* node = find_node(context, node_id);
  return node ? rows_of(node->items) : std::vector<Row>{};
}

inline const NodeItem* find_row(const GraphContext& context, std::string_view node_id, std::string_view row_id) {
  const GraphNode* node = find_node(context, node_id);
  if (!node) return nullptr;
  for (const NodeItem& item : node->items)
    if (item.id == row_id) return &item;
  return nullptr;
}

inline std::vector<std::string> node_ids(const GraphContext& context) {
  std::vector<std::string> ids;
  for (const GraphNode& node : context.nodes) ids.push_back(node.id);
  return ids;
}

inline Edge edge_of(const GraphEdge& e) { return {e.from, e.fromItem, e.to, e.kind, e.confidence, e.evidence, e.bad}; }

inline std::vector<Edge> edges_of(const GraphContext& context) {
  std::vector<Edge> edges;
  for (const GraphEdge& e : context.edges) edges.push_back(edge_of(e));
  return edges;
}

inline Adapter make_adapter(std::string name, std::uint32_t if_index, std::vector<std::string> ipv4 = {},
                            bool up = true) {
  Adapter adapter;
  adapter.friendly_name = std::move(name);
  adapter.description = adapter.friendly_name + " adapter";
  adapter.if_index = if_index;
  adapter.oper_up = up;
  adapter.if_type = 6;
  for (std::string& address : ipv4) adapter.ipv4_addresses.emplace_back(std::move(address), 24);
  return adapter;
}

inline AdapterAssessment make_assessment(std::uint32_t if_index, std::string role, double confidence,
                                         std::vector<std::string> reasons = {}) {
  AdapterAssessment a;
  a.if_index = if_index;
  a.role = std::move(role);
  a.confidence = confidence;
  a.reasons = std::move(reasons);
  return a;
}

// A physical candidate: an adapter's default route with its total metric.
inline PhysicalCandidate make_candidate(std::string name, std::uint32_t if_index, std::string gateway,
                                        std::uint32_t total_metric, AddressFamily family = AddressFamily::IPv4) {
  PhysicalCandidate c;
  c.friendly_name = std::move(name);
  c.if_index = if_index;
  c.gateway = std::move(gateway);
  c.total_metric = total_metric;
  c.family = family;
  return c;
}

inline RouteEntry default_route(std::uint32_t if_index, std::string next_hop, std::uint32_t metric,
                                AddressFamily family = AddressFamily::IPv4) {
  return RouteEntry{family == AddressFamily::IPv6 ? "::" : "0.0.0.0", std::move(next_hop), if_index, metric, family, 0};
}

// Cached answers for the two campus resolvers, so that a build of the
// campus nodes never queries them (they are not on this host).
inline void cache_campus_resolvers(GraphContext& context, DnsProbeResult first = {}, DnsProbeResult second = {}) {
  context.dns_cache.insert_or_assign(std::string(probe_targets::kCampusResolver1), std::move(first));
  context.dns_cache.insert_or_assign(std::string(probe_targets::kCampusResolver2), std::move(second));
}

// Resets the fake of the Windows layer for each test.
struct FakeWinTest : ::testing::Test {
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }
};

}  // namespace qv::test

namespace qv {
// Readable failure output for node rows in assertions.
inline void PrintTo(const NodeItem& item, std::ostream* os) {
  *os << "{" << item.id << ", " << item.k << ", " << item.v << ", " << item.status << ", " << item.meta << ", "
      << item.role << (item.probe ? ", probe" : "") << (item.detail ? ", detail" : "") << "}";
}
}  // namespace qv
