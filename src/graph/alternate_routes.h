// The default routes that carry no observed traffic: every IPv4 and IPv6
// default-route candidate through an up carrier adapter that no earlier
// step drew hangs off "app" as an alternate egress chain.
#pragma once

#include <vector>

#include "facts/physical_records.h"
#include "graph/graph_types.h"

namespace qv {

// The candidates ordered stably by total metric, then interface index.
std::vector<PhysicalCandidate> candidates_by_metric(const std::vector<PhysicalCandidate>& candidates);

// Whether an earlier step drew the candidate's route already: a route of
// selected_routes on its interface and family whose chain took the gateway
// the candidate's chain would take. Both gateways are read by one rule, the
// chain's own (an empty one completed from the adapter or the interface's
// default routes), so a route recorded with an empty next hop is the
// candidate that names the adapter's gateway.
bool is_drawn_route(const GraphContext& context, const PhysicalCandidate& candidate);

// "route(alt)" rows and "alt" edges for the IPv4 candidates not drawn yet;
// "route6" or "route6(alt)" rows for the IPv6 ones, the candidate on the
// selected IPv6 interface as a "main" edge.
void add_alternate_routes(GraphContext& context);

}  // namespace qv
