#include "facts/adapter_assessment.h"
#include "facts/collector_stages.h"
#include "util/unicode_text.h"
#include "win/adapters.h"
#include "win/pnp_devices.h"
#include "win/route_table.h"

namespace qv {

void collect_adapters_devices_routes(Facts& facts) {
  facts.adapters = list_adapters();
  // Keyed by the upper-cased NetCfgInstanceId so that the adapter's GUID
  // text finds it; of two devices with the same key the later one stays.
  for (PnpNetDevice& device : list_pnp_net_devices()) {
    std::string key = to_upper_unicode(device.net_cfg_instance_id);
    facts.pnp_devices.insert_or_assign(std::move(key), std::move(device));
  }
  facts.routes = list_routes();
}

// Then every adapter is assessed in list order; a later adapter with the
// same interface index replaces the earlier one's entry.
void collect_adapter_assessments(Facts& facts) {
  for (const Adapter& adapter : facts.adapters) {
    facts.adapter_assessments_by_if_index.insert_or_assign(
        adapter.if_index, assess_adapter(adapter, facts.pnp_devices, facts.routes));
  }
}

}  // namespace qv
