// The entry of the topology graph.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "graph/graph_types.h"

namespace qv {

// Runs every building step in order, sorts the rows of the "app" node and
// returns the document with the interception level to display (the same
// text as the document's displayLevel).
std::pair<GraphDocument, std::string> build_topology(GraphContext& context);

// Display order key of an "app" row: configured proxies before the direct
// default route, or the tunnel first when the egress is tunnel-like.
unsigned route_row_order_key(std::string_view row_id, bool tunnel);

// Orders two "app" rows by their order key, then by id byte-wise.
bool cmp_items_by_route_order(const NodeItem& a, const NodeItem& b, bool tunnel);

// The document's interception object from the verdict and the level shown.
InterceptionSummary interception_summary(const Facts& facts, std::string_view display_level);

}  // namespace qv
