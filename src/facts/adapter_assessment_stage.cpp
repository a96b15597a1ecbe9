#include "facts/adapter_assessment.h"
#include "facts/collector_stages.h"

namespace qv {

// The end of stage 1: every adapter in list order; a later adapter with the
// same interface index replaces the earlier one's entry.
void collect_adapter_assessments(Facts& facts) {
  for (const Adapter& adapter : facts.adapters) {
    facts.adapter_assessments_by_if_index.insert_or_assign(
        adapter.if_index, assess_adapter(adapter, facts.pnp_devices, facts.routes));
  }
}

}  // namespace qv
