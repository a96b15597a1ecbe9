/*
 * Finds the best route in one pass over the route table, remembering the best row so far with its
 * prefix length and total metric. A row has to pass the tests in turn: family, prefix, an adapter
 * that is up, a better rank, and last a usable source address. The same prefix comparison serves
 * the routes and the adapters' own subnets.
 */
#include "win/route_selection.h"

#include <cstdint>
#include <string>
#include <utility>

namespace qv {

bool prefix_contains(const IpAddress& prefix, unsigned prefix_length, const IpAddress& address) {
  if (prefix.v6 != address.v6) return false;
  const unsigned bits = prefix.v6 ? 128 : 32;
  if (prefix_length > bits) return false;
  const unsigned whole = prefix_length / 8;
  for (unsigned i = 0; i < whole; ++i)
    if (prefix.bytes[i] != address.bytes[i]) return false;
  const unsigned rest = prefix_length % 8;
  // For a full-length prefix whole is already past the last address byte (16 for a /128), so this
  // return must come before the partial byte is read.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (prefix.bytes[whole] & mask) == (address.bytes[whole] & mask);
}

namespace {

using AddressList = std::vector<std::pair<std::string, std::uint8_t>>;

bool is_unspecified(const IpAddress& a) {
  for (std::uint8_t b : a.bytes)
    if (b != 0) return false;
  return true;
}

// Compares the first 10 bits with fe80::/10, so fe80 to febf match and fec0 does not.
bool is_link_local_v6(const IpAddress& a) { return a.v6 && a.bytes[0] == 0xFE && (a.bytes[1] & 0xC0) == 0x80; }

// The interface of a row. The system numbers an interface once for both
// families; an adapter reports 0 for a family it does not run (and Wine
// reports no IPv6 index at all), so either index names it.
const Adapter* route_interface(const std::vector<Adapter>& adapters, std::uint32_t if_index) {
  // Without this test, index 0 would match an adapter that reports 0 for a family it does not run.
  if (if_index == 0) return nullptr;
  for (const Adapter& adapter : adapters)
    if (adapter.if_index == if_index || adapter.ipv6_if_index == if_index) return &adapter;
  return nullptr;
}

std::optional<std::string> pick_source(const AddressList& addresses, const IpAddress& destination,
                                       const std::optional<IpAddress>& next_hop) {
  std::optional<std::string> first, by_next_hop, by_scope;
  for (const auto& [text, prefix_length] : addresses) {
    const std::optional<IpAddress> address = parse_ip_literal(text);
    if (!address || address->v6 != destination.v6) continue;
    // A subnet that holds the destination wins at once, even over fallbacks noted from earlier
    // addresses.
    if (prefix_contains(*address, prefix_length, destination)) return text;
    if (!first) first = text;
    if (!destination.v6 && next_hop && !by_next_hop && prefix_contains(*address, prefix_length, *next_hop))
      by_next_hop = text;
    if (destination.v6 && !by_scope && is_link_local_v6(*address) == is_link_local_v6(destination)) by_scope = text;
  }
  // by_next_hop is set only for IPv4 and by_scope only for IPv6, so these two never compete.
  if (by_next_hop) return by_next_hop;
  if (by_scope) return by_scope;
  return first;
}

}  // namespace

std::optional<BestRoute> select_best_route(const IpAddress& destination, const std::vector<RouteEntry>& routes,
                                           const std::vector<Adapter>& adapters) {
  const AddressFamily family = destination.family();
  std::optional<BestRoute> best;
  unsigned best_prefix = 0;
  std::uint64_t best_metric = 0;
  for (const RouteEntry& route : routes) {
    if (route.family != family) continue;
    const std::optional<IpAddress> prefix = parse_ip_literal(route.destination);
    if (!prefix || !prefix_contains(*prefix, route.prefix_length, destination)) continue;
    const Adapter* adapter = route_interface(adapters, route.if_index);
    if (!adapter || !adapter->oper_up) continue;
    // Added in 64 bits, so that large metrics cannot wrap around and rank as cheap.
    const std::uint64_t metric =
        std::uint64_t(route.metric) + (destination.v6 ? adapter->ipv6_metric : adapter->ipv4_metric);
    // A /24 with metric 500 beats a /16 with metric 10; on a full tie the earlier row stays.
    if (best && (route.prefix_length < best_prefix || (route.prefix_length == best_prefix && metric >= best_metric)))
      continue;
    std::optional<IpAddress> next_hop = parse_ip_literal(route.next_hop);
    if (next_hop && is_unspecified(*next_hop)) next_hop.reset();  // on-link: no gateway subnet to match
    const std::optional<std::string> source =
        pick_source(destination.v6 ? adapter->ipv6_addresses : adapter->ipv4_addresses, destination, next_hop);
    // The best row is replaced only after a source is found, so a longer prefix without one does
    // not displace a usable shorter prefix.
    if (!source) continue;  // nothing on that interface to send from
    best = BestRoute{route.next_hop, *source, route.if_index, family};
    best_prefix = route.prefix_length;
    best_metric = metric;
  }
  return best;
}

}  // namespace qv
