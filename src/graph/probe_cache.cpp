/*
 * Answers ping and DNS questions from the context's caches, probing on the calling thread and
 * storing the result when the key is absent.
 */
#include "graph/probe_cache.h"

#include <string>

#include "win/icmp.h"

namespace qv {

std::pair<std::int64_t, bool> ping_cache_lookup_or_ping(GraphContext& context, std::string_view target) {
  if (target.empty()) return {-1, false};
  auto it = context.ping_cache.find(target);
  if (it == context.ping_cache.end()) {
    const PingResult echo = icmp_echo_rtt(target);
    it = context.ping_cache.emplace(std::string(target), PingCacheEntry{echo.rtt_ms, echo.ok}).first;
  }
  return {it->second.rtt_ms, it->second.reachable};
}

DnsProbeResult dns_cache_lookup_or_query(GraphContext& context, std::string_view resolver) {
  if (resolver.empty()) return DnsProbeResult{};
  auto it = context.dns_cache.find(resolver);
  // The longer limit applies only when there is no entry; a failure stored by the prewarm under
  // its shorter limit is returned as it is.
  if (it == context.dns_cache.end())
    it = context.dns_cache.emplace(std::string(resolver), dns_query_a(resolver, kGraphDnsTimeoutMs)).first;
  return it->second;
}

}  // namespace qv
