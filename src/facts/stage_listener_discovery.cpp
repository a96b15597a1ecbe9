#include "facts/collector_stages.h"

namespace qv {

// Not collected yet: the fields keep their initial values.
void collect_listener_discovery(Facts& facts) { (void)facts; }

}  // namespace qv
