// TEMPORARY stand-in for the graph's ping-cache lookup, which another branch
// is landing; removed when it is on main.
#include <string>

#include "graph/probe_cache.h"
#include "win/icmp.h"

namespace qv {

std::pair<std::int64_t, bool> ping_cache_lookup_or_ping(GraphContext& context, std::string_view target) {
  if (target.empty()) return {-1, false};
  const std::string key(target);
  if (auto it = context.ping_cache.find(key); it != context.ping_cache.end()) {
    return {it->second.rtt_ms, it->second.reachable};
  }
  const PingResult result = icmp_echo_rtt(target);
  context.ping_cache.emplace(key, PingCacheEntry{result.rtt_ms, result.ok});
  return {result.rtt_ms, result.ok};
}

}  // namespace qv
