// Network adapters and the system's best route toward one address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/address_family.h"
#include "util/ip_address.h"

namespace qv {

// One network adapter as the system lists it.
struct Adapter {
  std::string friendly_name;
  std::string description;
  std::string mac;  // "00-1A-2B-3C-4D-5E"; "" without a physical address
  std::vector<std::pair<std::string, std::uint8_t>> ipv4_addresses;  // text, on-link prefix length
  std::vector<std::pair<std::string, std::uint8_t>> ipv6_addresses;  // RFC 5952, no zone
  std::vector<std::string> gateways;     // both families, no repeats
  std::vector<std::string> dns_servers;  // both families, no repeats
  std::string dhcpv4_server;             // "" when none or all-zero
  std::string guid;                      // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
  std::uint64_t luid = 0;
  std::uint64_t transmit_link_speed = 0;  // bits per second
  std::uint32_t if_index = 0;             // 0 on adapters without IPv4
  std::uint32_t ipv6_if_index = 0;
  std::uint32_t if_type = 0;              // IANA ifType
  std::uint32_t mtu = 0;
  std::uint32_t ipv4_metric = 0;
  std::uint32_t ipv6_metric = 0;
  bool oper_up = false;
  bool dhcp_enabled = false;

  friend bool operator==(const Adapter&, const Adapter&) = default;
};

// The system's choice toward one destination.
struct BestRoute {
  std::string next_hop;  // "0.0.0.0" / "::" for an on-link destination
  std::string source;
  std::uint32_t if_index = 0;
  AddressFamily family = AddressFamily::Unspecified;  // of the destination asked for

  friend bool operator==(const BestRoute&, const BestRoute&) = default;
};

// Every adapter of both families in the system's order; empty on failure.
std::vector<Adapter> list_adapters();

// The same query starting from another buffer size than the usual 32 KiB
// (a list that does not fit is asked for again with the size the system
// names); tests use a tiny one to take that path.
std::vector<Adapter> list_adapters_with_first_buffer(std::uint32_t first_buffer_bytes);

// A fresh adapter query; the first adapter with that interface index (an
// adapter without IPv4 reports index 0 and is also found by its IPv6 index).
std::optional<Adapter> query_adapter_by_ifindex(std::uint32_t if_index);

// The system's best route toward the address; absent when there is none.
std::optional<BestRoute> best_route_for(const IpAddress& destination);

// For each destination in order, the adapter that the system's best route
// toward it leaves through (as best_route_for, then the adapter with the
// route's interface index); absent when there is no route or no such
// adapter. One adapter query (and, where the system cannot look routes up
// itself, one route table read) serves the whole list, so a stage asking for
// several hosts does not read the tables again for each.
std::vector<std::optional<Adapter>> route_adapters_toward(const std::vector<IpAddress>& destinations);

}  // namespace qv
