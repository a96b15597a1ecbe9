// Finding one adapter of a list by interface index, and naming its media.
// Two lookups sit side by side on purpose: the plain one finds only the IPv4
// interface index; the other also finds an adapter without IPv4 (index 0)
// by its IPv6 interface index, for IPv6 routes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/adapters.h"
#include "win/table_records.h"

namespace qv {

// The first adapter with the interface index; nullptr when there is none.
const Adapter* find_adapter_by_ifindex(const std::vector<Adapter>& adapters, std::uint32_t if_index);

// The first adapter whose if_index is the index; failing that, the first
// adapter without IPv4 (if_index 0) whose IPv6 interface index is the index.
// Null when none is.
const Adapter* find_adapter_for_interface(const std::vector<Adapter>& adapters, std::uint32_t if_index);

// The adapter a route row names: an IPv6 row by find_adapter_for_interface
// (its index may be the IPv6 interface index of an adapter without IPv4),
// any other by find_adapter_by_ifindex.
const Adapter* find_adapter_for_route(const std::vector<Adapter>& adapters, const RouteEntry& route);

// The adapter's IPv4 address texts, without prefix lengths, in its order,
// joined with ", ".
std::string ipv4_address_list_text(const Adapter& adapter);

// "802.3", "Native 802.11", "Loopback", "IP" or "IfType {}" for the
// adapter's interface type.
std::string media_type_name(const Adapter& adapter);

}  // namespace qv
