// Which local proxy cores may own an adapter: Windows does not say, so the
// cores found by fact collection are scored against the adapter.
#pragma once

#include <cstdint>
#include <vector>

#include "facts/facts.h"
#include "graph/graph_types.h"

namespace qv {

// Scores every core of core_infos against the adapter with that interface
// index (shared tool names, controller, name pattern, protocol listeners)
// and returns up to three matches within 10 points of the best, best first
// (ties by position in core_infos). Nothing when no core scores at least 1.
// Route labels are empty. A confidence of 0.9 ("adapter/process identity
// match") needs a tool name shared by the core and the adapter; a high score
// without one is treated like any other.
std::vector<CoreMatch> rank_proxy_cores_by_adapter(const Facts& facts, std::uint32_t if_index);

}  // namespace qv
