// The per-item functions of the collector's echo runs.
#pragma once

#include <string>

#include "facts/physical_records.h"
#include "win/icmp.h"

namespace qv {

// "internet reachability" and "Kep reachability": one echo of the target.
PingResult pmap_worker_ping_reachability(const std::string& target);

// "gateway reachability": whether the item's target (a link-local gateway
// with "%" and its interface index) answered.
bool pmap_worker_gateway_ping(const GatewayProbeItem& item);

}  // namespace qv
