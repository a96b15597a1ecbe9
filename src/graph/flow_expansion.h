// Following the traffic from process to process: every queued flow context
// is expanded into the local processes its process hands traffic to and the
// routes its live sockets leave by, each a row on the flow's node, a node
// and an edge; successor processes are queued one layer deeper.
#pragma once

#include "graph/graph_types.h"

namespace qv {

// Expands flow_contexts in queue order, including the contexts queued on
// the way, until the queue is done or the graph holds maxNodes nodes.
// A flow without any successor gets "idle" rows guessing the route it would
// take. With an empty rule a process's relation or route group is expanded
// once per run (local_relation_keys, route_relation_keys).
void expand_flow_contexts(GraphContext& context);

}  // namespace qv
