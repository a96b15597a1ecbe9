// TEMPORARY stand-in until the graph's cache lookups land on main.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "graph/graph_types.h"

namespace qv {

std::pair<std::int64_t, bool> ping_cache_lookup_or_ping(GraphContext& context, std::string_view target);

}  // namespace qv
