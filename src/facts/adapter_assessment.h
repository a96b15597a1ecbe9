// The role of one adapter: tunnel, carrier or neither, from its record,
// its device-manager entry and the route tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "facts/table_records.h"
#include "win/adapters.h"

namespace qv {

struct AdapterAssessment {
  std::string name;
  std::string role;  // "Tunnel", "SuspectedTunnel", "Carrier", "AmbiguousRoute", "Other"
  std::string service;
  std::string provider;
  std::string inf_path;
  std::string driver_version;
  std::string pnp_instance_id;
  std::string fake_ip_addresses;
  std::string fake_ip_dns;
  std::string loopback_dns;
  std::vector<std::string> reasons;
  double confidence = 0;
  double tunnel_score = 0;
  double carrier_score = 0;
  std::uint32_t if_index = 0;
  bool has_default_route_v4 = false;
  bool has_default_route_v6 = false;
  bool has_conventional_gateway = false;
  bool is_virtual = false;  // `virtual` of the record
  std::optional<bool> physical;

  friend bool operator==(const AdapterAssessment&, const AdapterAssessment&) = default;
};

using PnpDeviceMap = std::unordered_map<std::string, PnpNetDevice>;

AdapterAssessment assess_adapter(const Adapter& adapter, const PnpDeviceMap& devices,
                                 const std::vector<RouteEntry>& routes);
AdapterAssessment default_adapter_assessment();
bool is_tunnel_like_role(std::string_view role);
std::optional<bool> assessment_is_tunnel_like(const AdapterAssessment* assessment);
std::optional<bool> assessment_is_carrier(const AdapterAssessment* assessment);

}  // namespace qv
