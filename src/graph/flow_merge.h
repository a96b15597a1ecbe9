// Logical flows merged into one node's "entry" row: every TUN adapter node
// and process entity node lists the distinct flows that reached it.
#pragma once

#include <string_view>

#include "graph/graph_types.h"

namespace qv {

// Adds the flow {label, rule, evidence, confidence} to the node's merged
// list (kept once per "{label}|{rule}|{evidence}", the first confidence
// stays) and rebuilds the node's "entry" row with its drill-down. The list
// lives in tun_flows when node_kind is "tun", else in process_flows. An
// empty or unknown node id changes nothing.
void merge_flow_contexts(GraphContext& context, std::string_view node_id, std::string_view node_kind,
                         std::string_view label, std::string_view rule, std::string_view evidence, double confidence);

}  // namespace qv
