// The IPv4 and IPv6 route tables.
#pragma once

#include <vector>

#include "win/table_records.h"

namespace qv {

// Every IPv4 row in table order, then every IPv6 row; a failed family is
// left out.
std::vector<RouteEntry> list_routes();

}  // namespace qv
