// Main's parallel fill of the graph's ping and DNS caches, so the graph
// build (one thread) rarely waits for a probe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/graph_types.h"

namespace qv {

// Time limit of the prewarm's DNS queries.
inline constexpr std::uint32_t kPrewarmDnsTimeoutMs = 1500;

// Echo targets in probe order: every default-route gateway (a link-local
// hop as "{hop}%{ifIndex}"), then the public probes and the campus hosts,
// each once, without those already cached.
std::vector<std::string> ping_prewarm_targets(const GraphContext& context);

// Resolvers in query order: the IPv4 DNS servers of the up adapters, then
// the two campus resolvers, each once, without those already cached.
std::vector<std::string> dns_prewarm_resolvers(const GraphContext& context);

// One "ping cache" pmap run over ping_prewarm_targets; the results are
// stored after the workers have joined.
void prewarm_ping_cache(GraphContext& context);

// One "DNS cache" pmap run over dns_prewarm_resolvers with 1500 ms each.
void prewarm_dns_cache(GraphContext& context);

}  // namespace qv
