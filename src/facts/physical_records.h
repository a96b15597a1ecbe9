// The physical way out: default routes through carrier adapters, and the
// default-route gateways with their echo results.
#pragma once

#include <cstdint>
#include <string>

#include "util/address_family.h"

namespace qv {

struct PhysicalCandidate {
  std::string friendly_name;
  std::string description;
  std::string media;
  std::string link_speed;
  std::string addresses;  // IPv4 texts joined with ", "; "" for IPv6 candidates
  std::string gateway;
  std::uint32_t if_index = 0;
  std::uint32_t interface_metric = 0;
  std::uint32_t route_metric = 0;
  std::uint32_t total_metric = 0;
  AddressFamily family = AddressFamily::Unspecified;

  friend bool operator==(const PhysicalCandidate&, const PhysicalCandidate&) = default;
};

// Work item of the gateway echo run.
struct GatewayProbeItem {
  std::string gateway;  // the next hop as stored
  std::string family;   // "IPv4" or "IPv6"
  std::uint32_t if_index = 0;
  std::string target;   // the text that is pinged ("fe80::1%7" for link-local)

  friend bool operator==(const GatewayProbeItem&, const GatewayProbeItem&) = default;
};

struct GatewayProbe {
  std::string gateway;  // without a zone
  std::string family;
  std::string status;   // "OK" or "FAIL"
  std::uint32_t if_index = 0;

  friend bool operator==(const GatewayProbe&, const GatewayProbe&) = default;
};

}  // namespace qv
