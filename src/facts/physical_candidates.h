// The physical way out: default routes through up carrier adapters, the
// LAN gateway, and the default-route gateways to ping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "facts/adapter_assessment.h"
#include "facts/physical_records.h"
#include "util/address_family.h"
#include "win/adapters.h"
#include "win/table_records.h"

namespace qv {

// The default routes of the family through up adapters assessed
// "Carrier", sorted by total metric then interface index (stable) and
// de-duplicated by interface and gateway.
std::vector<PhysicalCandidate> physical_candidates_for_family(const std::vector<RouteEntry>& routes,
                                                              const std::vector<Adapter>& adapters,
                                                              const AdapterAssessmentMap& assessments,
                                                              AddressFamily family);

// The DHCP server of the first adapter that has one, else the primary
// physical gateway.
std::string choose_lan_gateway(const std::vector<Adapter>& adapters, const std::string& primary_physical_gateway);

// One item per distinct (interface, family label, next hop) of the default
// routes with a real next hop, in route order. Link-local IPv6 hops are
// pinged through their interface ("fe80::1%14").
std::vector<GatewayProbeItem> gateway_probe_items(const std::vector<RouteEntry>& routes);

// The first candidate per interface index and gateway, in input order.
std::vector<PhysicalCandidate> dedup_physical_candidates(const std::vector<PhysicalCandidate>& candidates);

}  // namespace qv
