#include "facts/collector_stages.h"

namespace qv {

// Not collected yet: the fields keep their initial values.
void collect_adapter_assessments(Facts& facts) { (void)facts; }

}  // namespace qv
