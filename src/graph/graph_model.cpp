/*
 * Stores nodes and edges in vectors and finds them through hash maps from a text key to a vector
 * position. Those positions stay valid because elements are appended and never removed or
 * reordered; sorting or erasing in either vector would break the lookups. Row changes go through
 * find_node first, so a node has to be added before its rows. Edges are keyed by their two ends
 * and the starting row, and a repeated edge is merged into the stored one.
 */
#include "graph/graph_model.h"

#include <utility>

#include "util/dot_separator.h"
#include "util/numbers.h"
#include "util/text_functions.h"
#include "win/adapter_lookup.h"

namespace qv {

std::string add_node(GraphContext& context, std::string_view id, std::string_view label, std::string_view sub,
                     std::string_view kind, std::string_view status, std::vector<NodeItem> rows, bool sel) {
  if (context.node_index.find(id) != context.node_index.end()) return std::string(id);
  GraphNode node;
  node.id = std::string(id);
  node.label = std::string(label);
  node.sub = std::string(sub);
  node.kind = std::string(kind);
  node.status = std::string(status);
  node.sel = sel;
  node.items = std::move(rows);
  // The size before the push is the position the node is about to take: the third node gets index
  // 2. The id must also be read here, before the node is moved away.
  context.node_index.emplace(node.id, context.nodes.size());
  context.nodes.push_back(std::move(node));
  return std::string(id);
}

GraphNode* find_node(GraphContext& context, std::string_view id) {
  auto it = context.node_index.find(id);
  return it == context.node_index.end() ? nullptr : &context.nodes[it->second];
}

const GraphNode* find_node(const GraphContext& context, std::string_view id) {
  auto it = context.node_index.find(id);
  return it == context.node_index.end() ? nullptr : &context.nodes[it->second];
}

// Copies each view into the row's own strings, so callers may pass temporaries. A probe flag or a
// detail is set on the returned row afterwards.
NodeItem make_item(std::string_view id, std::string_view k, std::string_view v, std::string_view status,
                   std::string_view meta, std::string_view role) {
  NodeItem item;
  item.id = std::string(id);
  item.k = std::string(k);
  item.v = std::string(v);
  item.status = std::string(status);
  item.meta = std::string(meta);
  item.role = std::string(role);
  return item;
}

void add_node_item(GraphContext& context, std::string_view node_id, NodeItem row) {
  GraphNode* node = find_node(context, node_id);
  if (!node) return;
  for (const NodeItem& existing : node->items)
    if (existing.id == row.id) return;
  node->items.push_back(std::move(row));
}

// The search uses row_id, but the stored row keeps its own id. Pass the same text for both, or the
// next upsert misses the row and appends a second one.
void upsert_node_item(GraphContext& context, std::string_view node_id, std::string_view row_id, NodeItem row) {
  GraphNode* node = find_node(context, node_id);
  if (!node) return;
  for (NodeItem& existing : node->items) {
    if (existing.id == row_id) {
      existing = std::move(row);
      return;
    }
  }
  node->items.push_back(std::move(row));
}

void add_or_raise_edge(GraphContext& context, std::string_view from, std::string_view from_item, std::string_view to,
                       std::string_view kind, double confidence, std::string_view evidence, bool bad) {
  if (from.empty() || to.empty() || from == to) return;
  std::string key;
  key.reserve(from.size() + from_item.size() + to.size() + 2);
  // The kind is not part of the key, so a main and a policy edge between the same row and node
  // share one entry.
  key.append(from).append("|").append(from_item).append("|").append(to);
  const double rounded = round2(confidence);
  auto it = context.edge_index.find(key);
  if (it == context.edge_index.end()) {
    GraphEdge edge;
    edge.from = std::string(from);
    edge.fromItem = std::string(from_item);
    edge.to = std::string(to);
    edge.kind = std::string(kind);
    edge.bad = bad;
    edge.confidence = rounded;
    edge.evidence = std::string(evidence);
    context.edge_index.emplace(std::move(key), context.edges.size());
    context.edges.push_back(std::move(edge));
    return;
  }
  GraphEdge& edge = context.edges[it->second];
  // Compares raw against rounded: after 0.856 is stored as 0.86, a later 0.858 changes nothing.
  // After 0.854 is stored as 0.85, a second 0.854 does replace the evidence, though the stored
  // number stays 0.85.
  if (!(confidence > edge.confidence)) return;  // NaN never raises
  edge.confidence = rounded;
  edge.evidence = std::string(evidence);
  edge.bad = bad;
  edge.kind = std::string(kind);
}

std::string status_word(double x) {
  if (x >= 0.8) return std::string(status_text::kOk);
  if (x >= 0.5) return std::string(status_text::kWarn);
  return std::string();
}

// Uses the same limits as status_word, so 0.79 gives "likely" beside "WARN"; change both together.
// NaN fails both comparisons and ends as "possible".
std::string confidence_word(std::string_view text, double x) {
  const std::string_view word = x >= 0.8 ? "confirmed" : x >= 0.5 ? "likely" : "possible";
  if (text.empty()) return std::string(word);
  return dot_join({word, text});
}

const Adapter* lookup_adapter_by_ifindex(const std::vector<Adapter>& adapters, std::uint32_t if_index) {
  return find_adapter_by_ifindex(adapters, if_index);
}

}  // namespace qv
