#include "facts/collector_stages.h"
#include "facts/service_hits.h"
#include "win/services.h"

namespace qv {

// Drivers and services come from one enumeration: each call to the service
// manager is a round trip to another process.
void collect_service_hits(Facts& facts) {
  const RunningServices running = list_running_drivers_and_services();
  facts.driver_hits = network_product_hits(running.drivers);
  facts.service_hits = network_product_hits(running.services);
}

}  // namespace qv
