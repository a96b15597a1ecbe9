// Logical flows merged into one node's "entry" row: every TUN adapter node
// and process entity node lists the distinct flows that reached it.
#pragma once

#include <string_view>

#include "graph/graph_types.h"

namespace qv {

// Adds the flow to the node's merged
// list (kept once per "{label}|{rule}|{evidence}", the first confidence
// stays) and rebuilds the node's "entry" row with its drill-down. The list
// lives in tun_flows when node_kind is "tun", else in process_flows. An
// empty or unknown node id changes nothing.
void merge_flow_contexts(GraphContext& context, std::string_view node_id, std::string_view node_kind,
                         const FlowEntry& flow);

}  // namespace qv
