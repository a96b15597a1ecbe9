// The parallel map: one per-item function over a list on short-lived worker
// threads, results in input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qv {

// 2 × logical processors, clamped to 4..24; 8 when the count is unknown.
std::uint32_t worker_count();
std::uint32_t worker_count_for(std::uint32_t logical_processors);

}  // namespace qv
