#include "facts/adapter_assessment.h"
#include "facts/collector_stages.h"

namespace qv {

// One entry per adapter, in adapter order, each the adapter's own
// assessment. The map by interface index keeps one adapter per index (the
// later one); adapters that share an index (every adapter without IPv4 has
// 0) would show another adapter's role if the list were read from it.
void collect_adapter_assessment_list(Facts& facts) {
  facts.adapter_assessments.clear();
  facts.adapter_assessments.reserve(facts.adapters.size());
  for (const Adapter& adapter : facts.adapters)
    facts.adapter_assessments.push_back(assess_adapter(adapter, facts.pnp_devices, facts.routes));
}

}  // namespace qv
