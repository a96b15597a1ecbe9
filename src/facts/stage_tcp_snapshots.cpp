#include "facts/collector_stages.h"

namespace qv {

// Not collected yet: the fields keep their initial values.
void collect_socket_snapshots(Facts& facts) { (void)facts; }

}  // namespace qv
