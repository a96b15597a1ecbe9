// The role of one adapter: tunnel, carrier or neither, from its record,
// its device-manager entry and the route tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/address_family.h"
#include "win/adapters.h"
#include "win/table_records.h"

namespace qv {

// The roles an assessment gives an adapter (decide_adapter_role).
namespace adapter_role {
inline constexpr std::string_view kTunnel = "Tunnel";
inline constexpr std::string_view kSuspectedTunnel = "SuspectedTunnel";
inline constexpr std::string_view kCarrier = "Carrier";
inline constexpr std::string_view kAmbiguousRoute = "AmbiguousRoute";
inline constexpr std::string_view kOther = "Other";
// Given by no assessment: the role shown for an adapter that has none.
inline constexpr std::string_view kUnknown = "Unknown";
}  // namespace adapter_role

struct AdapterAssessment {
  std::string name;
  std::string role;  // one of adapter_role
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
using AdapterAssessmentMap = std::unordered_map<std::uint32_t, AdapterAssessment>;  // by if_index

// The interface index by which route rows of the family name the adapter.
// IPv6 rows carry the IPv6 index: an adapter without IPv4 reports interface
// index 0 and still owns its IPv6 routes.
std::uint32_t adapter_route_index(const Adapter& adapter, AddressFamily family);

AdapterAssessment assess_adapter(const Adapter& adapter, const PnpDeviceMap& devices,
                                 const std::vector<RouteEntry>& routes);
// The role and its confidence (rounded to two decimals) from the unrounded
// tunnel score T and carrier score Kd; the first rule that holds decides.
struct AdapterRoleDecision {
  std::string role;
  double confidence = 0;
};
AdapterRoleDecision decide_adapter_role(double tunnel_score, double carrier_score_with_route,
                                        bool has_default_route, bool is_virtual, std::string_view media);

AdapterAssessment default_adapter_assessment();
bool is_tunnel_like_role(std::string_view role);
std::optional<bool> assessment_is_tunnel_like(const AdapterAssessment* assessment);
std::optional<bool> assessment_is_carrier(const AdapterAssessment* assessment);

}  // namespace qv
