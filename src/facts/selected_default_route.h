// Which IPv4 default route the selected egress leaves by: the one row a
// listing of the default routes may mark as selected.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "facts/egress.h"
#include "win/table_records.h"

namespace qv {

// The position in `routes` of the IPv4 default route on the egress interface
// whose next hop is the egress gateway (an on-link next hop when the egress
// default route is on-link and so has no gateway); among several, the lowest
// route metric, then the earliest. Absent without an IPv4 best route, and
// when no default route leads to that gateway: a default route on the
// egress interface toward another gateway is not the one the system uses.
std::optional<std::size_t> selected_default_route_v4(const std::vector<RouteEntry>& routes,
                                                     const EgressFacts& egress);

}  // namespace qv
