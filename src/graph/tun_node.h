// TUN adapter nodes, one per interface and graph layer, and the address and
// resolver rows that TUN and NIC nodes share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph_types.h"
#include "win/adapters.h"

namespace qv {

// The adapter's IPv4 addresses as "{address}/{prefix}" joined with ", "
// ("0.0.0.0" left out); "" when no adapter has the index.
std::string adapter_ipv4_list_text(const std::vector<Adapter>& adapters, std::uint32_t if_index);

// The same for IPv6, leaving out texts that start with "::1" or "fe80:".
std::string adapter_ipv6_list_text(const std::vector<Adapter>& adapters, std::uint32_t if_index);

// One row "dns-{i}" per IPv4 DNS server of the adapter, each with the
// cached (or now measured) answer and a drill-down labelled
// "{prefix} {server}". No adapter: no rows.
std::vector<NodeItem> add_dns_probe_items(GraphContext& context, std::uint32_t if_index, std::string_view prefix);

// The TUN node "tun-{ifIndex}-l{layer}" (layer clamped to at least 0),
// created on the first call for the interface and layer; every call merges
// its flow into the node's "entry" row. Returns the node id.
std::string add_tun_adapter_node(GraphContext& context, std::uint32_t if_index, std::int64_t layer,
                                 const FlowEntry& flow);

}  // namespace qv
