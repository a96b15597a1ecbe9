// The three hops every carrier path ends in: the adapter (NIC node), its
// next hop (gateway node) and the Internet / ISP node behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph_types.h"
#include "util/address_family.h"

namespace qv {

// What a caller knows of an egress route beyond its hops.
struct EgressChainOptions {
  // A live connection leaves through the route; `remote_endpoints` lists
  // what it reached. Later observed calls upgrade standby nodes and edges.
  bool observed = false;
  std::vector<std::string> remote_endpoints{};
  // The Internet / ISP hop behind the route; campus chains end without it.
  bool internet_hop = true;
};

// Builds, reuses or upgrades the chain of one route: interface if_index,
// gateway (may be empty: completed from the adapter or the route table, else
// a gateway-less route), of the family. Without an Internet hop the ISP id
// stays empty. None when no adapter has the interface index.
std::optional<EgressChainIds> add_egress_chain(GraphContext& context, std::uint32_t if_index, std::string gateway,
                                               AddressFamily family, const EgressChainOptions& options);

// The gateway the chain of this route uses: the given text, or for an empty
// one the gateway completed from the adapter (IPv4) or from the interface's
// lowest-metric default route (IPv6); "" for a gateway-less route or an
// interface without adapter.
std::string egress_chain_gateway(const Facts& facts, std::uint32_t if_index, const std::string& gateway,
                                 AddressFamily family);

// The Wi-Fi signal of the wireless interfaces report: "{percent}%" with
// " ({dBm} dBm)" when the report has an RSSI line; "" without a percentage.
std::string wifi_signal_text(std::string_view wlan_text);

}  // namespace qv
