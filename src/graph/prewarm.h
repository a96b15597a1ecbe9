// Main's parallel fill of the graph's ping and DNS caches.
#pragma once

#include "graph/graph_types.h"

namespace qv {

void prewarm_ping_cache(GraphContext& context);
void prewarm_dns_cache(GraphContext& context);

}  // namespace qv
