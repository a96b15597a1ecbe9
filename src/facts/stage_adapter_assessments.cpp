#include "facts/adapter_assessment.h"
#include "facts/collector_stages.h"

namespace qv {

void collect_adapter_assessment_list(Facts& facts) {
  facts.adapter_assessments.clear();
  facts.adapter_assessments.reserve(facts.adapters.size());
  for (const Adapter& adapter : facts.adapters) {
    auto it = facts.adapter_assessments_by_if_index.find(adapter.if_index);
    facts.adapter_assessments.push_back(it != facts.adapter_assessments_by_if_index.end()
                                            ? it->second
                                            : default_adapter_assessment());
  }
}

}  // namespace qv
