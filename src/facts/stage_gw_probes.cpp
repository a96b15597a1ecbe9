/*
 * Pings the gateways derived from the routes and keeps OK or FAIL for each, with its family and
 * interface index; without gateways the list is left empty.
 */
#include "facts/collector_stages.h"
#include "facts/physical_candidates.h"
#include "facts/ping_workers.h"
#include "parallel/pmap.h"

namespace qv {

void collect_gateway_probes(Facts& facts) {
  const std::vector<GatewayProbeItem> items = gateway_probe_items(facts.routes);
  facts.gateway_probes.clear();
  if (items.empty()) return;
  const std::vector<bool> answered = pmap(items, pmap_worker_gateway_ping, "gateway reachability");
  // answered[i] belongs to items[i].
  for (std::size_t i = 0; i < items.size(); ++i) {
    facts.gateway_probes.push_back(
        GatewayProbe{items[i].gateway, items[i].family, answered[i] ? "OK" : "FAIL", items[i].if_index});
  }
}

}  // namespace qv
