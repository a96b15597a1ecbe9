// Cached echoes and DNS answers: the graph and the renderer ask here, the
// prewarm has filled most entries, and a miss is measured once on the
// calling thread and stored, failures included.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "graph/graph_types.h"
#include "probe/dns_query.h"

namespace qv {

// Time limit of a DNS query made on a cache miss.
inline constexpr std::uint32_t kGraphDnsTimeoutMs = 4000;

// (echo time, reachable) for the target text, keyed byte for byte (a
// link-local hop is written "{address}%{ifIndex}"). An empty target gives
// (-1, false) without an echo and without an entry.
std::pair<std::int64_t, bool> ping_cache_lookup_or_ping(GraphContext& context, std::string_view target);

// A copy of the cached answer of the resolver, or one query with a 4000 ms
// limit on a miss. An empty resolver gives the failed result, nothing stored.
DnsProbeResult dns_cache_lookup_or_query(GraphContext& context, std::string_view resolver);

}  // namespace qv
