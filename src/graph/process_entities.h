// Processes that carry traffic as graph entities: one "core" node per
// process and graph layer with its sockets and controller settings, the
// cached process profiles behind them, and the queue of flows that the
// expansion traces further.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph_types.h"

namespace qv {

// The process's name (from the snapshot, else from its image), image path,
// command line, TCP listeners and UDP bindings. Computed once per pid and
// cached; absent (and not cached) when the snapshot does not list the
// process and it cannot be opened.
std::optional<ProcessProfile> get_process_profile(GraphContext& context, std::uint32_t pid);

// The entity node "proc-{pid}-l{layer}" (layer clamped to at least 0),
// created on the first call for the pid and layer with its pid, listener,
// UDP, remote-socket and controller rows; every call merges its flow into
// the node's "entry" row. Returns the node id, or "" when the process has no
// profile.
std::string add_process_entity_node(GraphContext& context, std::uint32_t pid, std::int64_t layer,
                                    const FlowEntry& flow);

// The first entry of core_infos with the pid: the process is a proxy core.
// Null for any other process.
const CoreInfo* core_info_of(const Facts& facts, std::uint32_t pid);

// Whether a flow's evidence says it reached the owner of a configured proxy
// listener ("... configured endpoint + local listener owner").
bool is_configured_owner_evidence(std::string_view evidence);

// Queues the flow for the expansion unless the node id is empty, the depth
// is above maxDepth, the graph already holds maxNodes nodes, or a flow of
// the same kind (configured owner, rule, generic) and rule was queued for
// the node before.
void record_flow_context(GraphContext& context, FlowContext flow);

}  // namespace qv
