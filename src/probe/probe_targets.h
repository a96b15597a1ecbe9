// Built-in probe targets. The lab's simulated hosts are configured from
// these values (tests/lab reads this header).
#pragma once

#include <string_view>

namespace qv::probe_targets {

// Public resolvers whose best routes and echoes define the egress.
inline constexpr std::string_view kPublicProbeV4 = "223.5.5.5";
inline constexpr std::string_view kPublicProbeV6 = "2400:3200::1";

// Route-source probe: a TCP connect toward this address and port.
inline constexpr std::string_view kRouteSourceTarget = "1.1.1.1";
inline constexpr unsigned kRouteSourcePort = 443;

// Kep campus network (KepConnected targets).
inline constexpr std::string_view kCampusPortal = "10.248.98.30";
inline constexpr std::string_view kCampusApi = "10.248.98.31";
inline constexpr std::string_view kCampusResolver1 = "10.248.1.1";
inline constexpr std::string_view kCampusResolver2 = "10.248.1.2";

// The host name whose A record the DNS probes ask for.
inline constexpr std::string_view kProbeHostName = "www.baidu.com";

}  // namespace qv::probe_targets
