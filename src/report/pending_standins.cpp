// TEMPORARY stand-ins for shared functions that other branches are landing;
// removed when they are on main.
#include <string>

#include "graph/probe_cache.h"
#include "util/text_functions.h"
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

const Adapter* find_adapter_by_ifindex(const std::vector<Adapter>& adapters, std::uint32_t if_index) {
  for (const auto& adapter : adapters) {
    if (adapter.if_index == if_index) return &adapter;
  }
  return nullptr;
}

}  // namespace qv
