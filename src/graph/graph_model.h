// The only ways to change the graph: nodes (first id wins), rows (append
// unless present, or replace in place), edges (created once, then only
// raised), and the two words that turn a confidence into text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph_types.h"
#include "util/address_family.h"
#include "win/adapters.h"

namespace qv {

// Creates the node unless its id exists (then the given rows are dropped and
// the first node stays as it was). Returns the id in both cases. The
// optional fields start absent.
std::string add_node(GraphContext& context, std::string_view id, std::string_view label, std::string_view sub,
                     std::string_view kind, std::string_view status, std::vector<NodeItem> rows, bool sel);

// The node with that id, or null. The pointer is valid only until the next
// add_node: look the node up again after any insertion.
GraphNode* find_node(GraphContext& context, std::string_view id);
const GraphNode* find_node(const GraphContext& context, std::string_view id);

// A row with probe false and no detail.
NodeItem make_item(std::string_view id, std::string_view k, std::string_view v, std::string_view status,
                   std::string_view meta, std::string_view role);

// Appends the row unless the node already has a row with its id; a node
// that does not exist drops the row.
void add_node_item(GraphContext& context, std::string_view node_id, NodeItem row);

// Replaces the node's first row whose id is row_id, at its position, or
// appends the row; a node that does not exist drops the row.
void upsert_node_item(GraphContext& context, std::string_view node_id, std::string_view row_id, NodeItem row);

// Creates the edge "{from}|{from_item}|{to}" with the confidence rounded to
// two decimals, or raises an existing one: only a raw confidence strictly
// above the stored rounded one replaces confidence, evidence, bad and kind.
// An empty end or a self-loop creates nothing.
void add_or_raise_edge(GraphContext& context, std::string_view from, std::string_view from_item, std::string_view to,
                       std::string_view kind, double confidence, std::string_view evidence, bool bad);

// "OK" at 0.8 or more, "WARN" at 0.5 or more, else "" (also for NaN).
std::string status_word(double x);

// "confirmed", "likely" or "possible" on the same thresholds; with a
// non-empty text "{word} · {text}".
std::string confidence_word(std::string_view text, double x);

// The entry of a non-empty list with the highest `confidence`, the last of
// equals (a later equal entry wins over an earlier one).
template <typename T>
const T& best_by_confidence(const std::vector<T>& items) {
  const T* best = &items.front();
  for (const T& item : items)
    if (item.confidence >= best->confidence) best = &item;
  return *best;
}

// The first adapter with that interface index (the shared lookup of
// util/text_functions.h).
const Adapter* lookup_adapter_by_ifindex(const std::vector<Adapter>& adapters, std::uint32_t if_index);

}  // namespace qv
