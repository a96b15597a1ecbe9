/*
 * Gathers in one EgressQueries what the system says about the way out over IPv4 and IPv6, then
 * lets select_egress turn it into facts.egress. The routes and the adapter assessments by
 * interface index have to be collected before.
 */
#include <string>
#include <vector>

#include "facts/collector_stages.h"
#include "facts/egress_selection.h"
#include "facts/ping_workers.h"
#include "parallel/pmap.h"
#include "probe/probe_targets.h"
#include "util/ip_address.h"
#include "win/adapters.h"

namespace qv {

// The system is asked in this order: both best routes, the egress
// adapter's name and record, the two echoes, then the IPv6 adapter's name.
void collect_egress(Facts& facts) {
  EgressQueries queries;
  if (auto v4 = parse_ip_literal(probe_targets::kPublicProbeV4)) queries.best_route_v4 = best_route_for(*v4);
  if (auto v6 = parse_ip_literal(probe_targets::kPublicProbeV6)) queries.best_route_v6 = best_route_for(*v6);
  // Without an IPv4 route both adapter fields stay empty, but the echoes below are still sent.
  if (queries.best_route_v4) {
    queries.name_adapter_v4 = query_adapter_by_ifindex(queries.best_route_v4->if_index);
    queries.adapter_v4 = query_adapter_by_ifindex(queries.best_route_v4->if_index);
  }

  const std::vector<std::string> targets{std::string(probe_targets::kPublicProbeV4),
                                         std::string(probe_targets::kPublicProbeV6)};
  const std::vector<PingResult> reach = pmap(targets, pmap_worker_ping_reachability, "internet reachability");
  // Results stand in the order of targets: 0 is IPv4, 1 is IPv6. Reordering that list would swap
  // the families.
  queries.reach_v4 = reach[0];
  queries.reach_v6 = reach[1];

  if (queries.best_route_v6) queries.name_adapter_v6 = query_adapter_by_ifindex(queries.best_route_v6->if_index);

  facts.egress = select_egress(queries, facts.routes, facts.adapter_assessments_by_if_index);
}

}  // namespace qv
