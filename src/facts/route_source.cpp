#include "facts/route_source.h"

namespace qv {

// Not probed yet: the empty check (no connection, no mismatch).
RouteSourceCheck route_source_probe() { return RouteSourceCheck{}; }

}  // namespace qv
