#include "facts/collector_stages.h"
#include "facts/service_hits.h"
#include "win/services.h"

namespace qv {

void collect_service_hits(Facts& facts) {
  facts.driver_hits = network_product_hits(list_running_services(kServiceTypeDrivers));
  facts.service_hits = network_product_hits(list_running_services(kServiceTypeServices));
}

}  // namespace qv
