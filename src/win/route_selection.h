// Choosing the route and source address toward one destination from the
// route table and the adapters, the way the system's own route lookup does.
// Used where the system cannot answer the lookup itself.
#pragma once

#include <optional>
#include <vector>

#include "util/ip_address.h"
#include "win/adapters.h"
#include "win/table_records.h"

namespace qv {

// Among the rows of the destination's family whose prefix holds it and whose
// interface (the adapter with that IPv4 or IPv6 interface index) is up and
// has an address of that family: the longest
// prefix, then the lowest route metric plus interface metric, then table
// order. The source is an address of that interface: one whose on-link
// subnet holds the destination; else, for IPv4, one whose subnet holds the
// next hop, and for IPv6 one of the destination's scope (link-local or not);
// else the first. Absent when no row qualifies.
std::optional<BestRoute> select_best_route(const IpAddress& destination, const std::vector<RouteEntry>& routes,
                                           const std::vector<Adapter>& adapters);

// The first prefix_length bits of both addresses are equal (same family;
// a length past the address size never matches).
bool prefix_contains(const IpAddress& prefix, unsigned prefix_length, const IpAddress& address);

}  // namespace qv
