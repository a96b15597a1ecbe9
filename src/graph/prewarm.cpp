#include "graph/prewarm.h"

namespace qv {

void prewarm_ping_cache(GraphContext& context) { (void)context; }

void prewarm_dns_cache(GraphContext& context) { (void)context; }

}  // namespace qv
