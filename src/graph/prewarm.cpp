/*
 * Gathers gateways, resolvers and fixed hosts, probes them in parallel and stores the answers in
 * the context's ping and DNS caches. Each fill first builds a list without duplicates or cached
 * keys, passes it to pmap, and writes the cache on the calling thread once pmap has returned, so
 * the probe workers never touch the cache. Results are matched to their targets by position.
 */
#include "graph/prewarm.h"

#include <string_view>

#include "parallel/pmap.h"
#include "probe/dns_query.h"
#include "probe/probe_targets.h"
#include "util/text_functions.h"
#include "util/unicode_text.h"
#include "win/icmp.h"

namespace qv {

namespace {

void append_once(std::vector<std::string>& list, std::string_view text) {
  if (!list_contains_str(list, text)) list.emplace_back(text);
}

// The list is taken by value so that the remaining strings can be moved out; their order is kept.
template <typename Cache>
std::vector<std::string> without_cached(std::vector<std::string> list, const Cache& cache) {
  std::vector<std::string> left;
  for (std::string& item : list)
    if (cache.find(item) == cache.end()) left.push_back(std::move(item));
  return left;
}

}  // namespace

std::vector<std::string> ping_prewarm_targets(const GraphContext& context) {
  std::vector<std::string> targets;
  for (const RouteEntry& route : context.facts.routes) {
    if (!is_default_route(route)) continue;
    const std::string& hop = route.next_hop;
    if (hop.empty() || hop == "0.0.0.0" || hop == "::") continue;  // on-link: nothing to ping
    // A link-local address is ambiguous without its interface, so a bare one on interface 12 gets
    // the suffix "%12". A hop that already carries a zone stays as it is. Cache lookups compare
    // the whole text, so they need the same form.
    if (contains(hop, ":") && starts_with(hop, "fe80:") && !contains(hop, "%")) {
      append_once(targets, hop + "%" + std::to_string(route.if_index));
    } else {
      append_once(targets, hop);
    }
  }
  for (std::string_view fixed : {probe_targets::kPublicProbeV4, probe_targets::kPublicProbeV6, probe_targets::kCampusPortal,
                                 probe_targets::kCampusApi, probe_targets::kCampusResolver1, probe_targets::kCampusResolver2})
    append_once(targets, fixed);
  return without_cached(std::move(targets), context.ping_cache);
}

std::vector<std::string> dns_prewarm_resolvers(const GraphContext& context) {
  std::vector<std::string> resolvers;
  for (const Adapter& adapter : context.facts.adapters) {
    if (!adapter.oper_up) continue;
    for (const std::string& server : adapter.dns_servers)
      if (!contains(server, ":")) append_once(resolvers, server);
  }
  append_once(resolvers, probe_targets::kCampusResolver1);
  append_once(resolvers, probe_targets::kCampusResolver2);
  return without_cached(std::move(resolvers), context.dns_cache);
}

void prewarm_ping_cache(GraphContext& context) {
  const std::vector<std::string> targets = ping_prewarm_targets(context);
  if (targets.empty()) return;
  const std::vector<PingResult> results = pmap(
      targets, [](const std::string& target) { return icmp_echo_rtt(target); }, "ping cache");
  // Failed echoes are stored too, which spares the graph build a second wait for the same silent
  // host.
  for (std::size_t i = 0; i < targets.size(); ++i)
    context.ping_cache.insert_or_assign(targets[i], PingCacheEntry{results[i].rtt_ms, results[i].ok});
}

void prewarm_dns_cache(GraphContext& context) {
  const std::vector<std::string> resolvers = dns_prewarm_resolvers(context);
  if (resolvers.empty()) return;
  const std::vector<DnsProbeResult> results = pmap(
      resolvers, [](const std::string& resolver) { return dns_query_a(resolver, kPrewarmDnsTimeoutMs); }, "DNS cache");
  // A failed query is also an entry, so a later lookup returns it instead of asking the resolver
  // again.
  for (std::size_t i = 0; i < resolvers.size(); ++i) context.dns_cache.insert_or_assign(resolvers[i], results[i]);
}

}  // namespace qv
