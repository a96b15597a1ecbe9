// The selected IPv4 and IPv6 egress and internet reachability, as Facts
// holds them (facts/egress_selection.h chooses them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "facts/adapter_assessment.h"
#include "win/adapters.h"
#include "win/table_records.h"

namespace qv {

struct EgressFacts {
  std::optional<BestRoute> best_route_v4;
  std::optional<BestRoute> best_route_v6;
  std::uint32_t egress_if_index = 0;
  std::string adapter_name;
  std::string ipv4_adapter_name;
  std::string ipv4_source;
  std::string ipv6_adapter_name;
  std::string ipv6_source;
  std::string adapter_ipv4_cidr;
  std::optional<Adapter> adapter;
  std::optional<AdapterAssessment> assessment;
  std::optional<RouteEntry> default_route_v4;
  std::optional<RouteEntry> default_route_v6;
  std::string ipv4_gateway;
  std::string ipv6_gateway;
  bool tunnel_like = false;
  bool internet_reachable_v4 = false;
  bool internet_reachable_v6 = false;
};

}  // namespace qv
