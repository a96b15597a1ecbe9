// Which local proxy cores may own an adapter or capture a process: Windows
// does not say, so the cores found by fact collection are matched against
// the process through their controllers' connection lists, or else scored
// against the adapter.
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

// The cores whose "/connections" entries name the process (by exact image
// path 0.99, executable basename 0.92 or process name 0.86), one match per
// core and route label, at most six labels per core in label order, each
// with the best evidence of its group and " · {n} flow(s)". Without a
// process, or when no entry names it, the scoring of
// rank_proxy_cores_by_adapter.
std::vector<CoreMatch> rank_proxy_core_candidates(const Facts& facts, std::uint32_t if_index,
                                                  const ProcessProfile* profile);

// The same during a build: every core's entries are read once and kept in
// the context, so the many flows of a busy host do not read them again.
std::vector<CoreMatch> rank_proxy_core_candidates(GraphContext& context, std::uint32_t if_index,
                                                  const ProcessProfile* profile);

}  // namespace qv
