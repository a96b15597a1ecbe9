#include "facts/collector_stages.h"

namespace qv {

// Not collected yet: the fields keep their initial values.
void collect_campus(Facts& facts) { (void)facts; }

}  // namespace qv
