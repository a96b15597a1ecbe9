#include "parallel/pmap.h"

#include "win/system.h"

namespace qv {

std::uint32_t worker_count_for(std::uint32_t logical_processors) {
  const std::uint32_t n = logical_processors == 0 ? 4 : logical_processors;
  const std::uint64_t twice = 2ull * n;
  return static_cast<std::uint32_t>(twice < 4 ? 4 : (twice > 24 ? 24 : twice));
}

std::uint32_t worker_count() { return worker_count_for(logical_processor_count()); }

}  // namespace qv
