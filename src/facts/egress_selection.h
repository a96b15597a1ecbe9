// Choosing the IPv4 and IPv6 egress from what the egress stage asked the
// system, the route table and the adapter assessments.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "facts/adapter_assessment.h"
#include "facts/egress.h"
#include "win/adapters.h"
#include "win/icmp.h"
#include "win/table_records.h"

namespace qv {

// What the egress stage asks the system, in the order it asks. Each adapter query is
// a fresh one: the name, the record and the IPv6 name may come from
// different moments of a changing system.
struct EgressQueries {
  std::optional<BestRoute> best_route_v4;      // toward the public IPv4 probe
  std::optional<BestRoute> best_route_v6;      // toward the public IPv6 probe
  std::optional<Adapter> name_adapter_v4;      // gives adapter_name
  std::optional<Adapter> adapter_v4;           // the egress adapter record
  std::optional<Adapter> name_adapter_v6;      // gives ipv6_adapter_name
  PingResult reach_v4;
  PingResult reach_v6;
};

// The egress from the queried inputs, the route list and the assessments.
EgressFacts select_egress(const EgressQueries& queries, const std::vector<RouteEntry>& routes,
                          const AdapterAssessmentMap& assessments);

// Steps over `routes` from `position` to the next default route of the
// family on the best route's interface whose next hop equals the best next
// hop (an empty best next hop accepts any); leaves `position` after it.
// nullptr when there is none.
const RouteEntry* next_egress_default_route_v4(const std::vector<RouteEntry>& routes, std::size_t& position,
                                               const BestRoute& best);
const RouteEntry* next_egress_default_route_v6(const std::vector<RouteEntry>& routes, std::size_t& position,
                                               const BestRoute& best);

// "{address}/{prefix}" of the adapter's IPv4 address that carries the best
// route's source, else of its first address other than "0.0.0.0"; "" when
// it has none.
std::string adapter_ipv4_cidr(const Adapter& adapter, const std::optional<BestRoute>& best_route_v4);

}  // namespace qv
