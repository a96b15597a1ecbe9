// A process's live TCP sockets as graph material: the routes its
// established connections leave by, and the passive remote-endpoint nodes
// behind an Internet / ISP hop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph_types.h"
#include "util/address_family.h"
#include "win/table_records.h"

namespace qv {

// The next hop of the interface's lowest-metric default route of the
// family (table order among equal metrics); "" when it has none or that
// route is on-link.
std::string default_route_hop(const std::vector<RouteEntry>& routes, std::uint32_t if_index, AddressFamily family);

// The process's established sockets toward non-local peers grouped by
// egress (interface, family, next hop), sorted by those three. Computed on
// the first call for the pid and cached: later calls return a copy of the
// same list.
std::vector<LiveRouteGroup> group_live_sockets_by_route(GraphContext& context, std::uint32_t pid);

// Draws (or extends) the remote node "remote-{slug of route key}" with the
// observed peers and links the source node's "remote-hop" row to it.
// Returns the remote node id, "" when the source id is empty or no address
// is left.
std::string add_passive_remote_endpoints(GraphContext& context, std::string_view source_id, std::string_view route_key,
                                         const std::vector<std::string>& addresses);

}  // namespace qv
