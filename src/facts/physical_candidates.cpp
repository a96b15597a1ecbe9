#include "facts/collector_stages.h"

namespace qv {

// Not collected yet: the fields keep their initial values.
void collect_physical_candidates(Facts& facts) { (void)facts; }
void collect_physical_gateway(Facts& facts) { (void)facts; }
void collect_gateway_probes(Facts& facts) { (void)facts; }

}  // namespace qv
