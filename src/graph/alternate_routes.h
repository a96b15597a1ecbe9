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

// Whether the IPv4 candidate is the selected default route once more: the
// selected chain was drawn, and the candidate leaves through its interface
// toward the gateway that chain used (also when the egress named no
// gateway and the chain completed it).
bool is_selected_ipv4_route(const GraphContext& context, const PhysicalCandidate& candidate);

// "route(alt)" rows and "alt" edges for the IPv4 candidates not drawn yet;
// "route6" or "route6(alt)" rows for the IPv6 ones, the candidate on the
// selected IPv6 interface as a "main" edge.
void add_alternate_routes(GraphContext& context);

}  // namespace qv
