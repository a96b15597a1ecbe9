// The proxy cores that capture a node's traffic: a "capture-{pid}" row on
// the captured node (a TUN node or the node a flow reached), the core's
// entity node one layer deeper, the edge between them, and the core's own
// flows queued for tracing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "graph/graph_types.h"

namespace qv {

// Attributes the node's capture to the cores rank_proxy_core_candidates
// gives for the interface and the reaching flow's process. Without a match the node gets the row "owner" ("owner not
// exposed"). A core already three times (maxRepeatPerPid) in the pid path is
// drawn but not traced further: its entity node gets the row "cyclecap".
// The cores go one layer deeper than the captured node.
void trace_capture_owners(GraphContext& context, std::string_view node_id, std::uint32_t if_index,
                          const ReachingFlow& flow);

// The same for matches the caller has ranked already.
void trace_capture_matches(GraphContext& context, std::string_view node_id, const std::vector<CoreMatch>& matches,
                           std::int64_t depth, const std::vector<std::uint32_t>& pid_path);

}  // namespace qv
