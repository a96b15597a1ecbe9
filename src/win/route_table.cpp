#include "win/route_table.h"

namespace qv {

std::vector<RouteEntry> list_routes() { return {}; }

}  // namespace qv
