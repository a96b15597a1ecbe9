/*
 * Each worker sends one echo; the gateway worker keeps only its success flag.
 */
#include "facts/ping_workers.h"

namespace qv {

PingResult pmap_worker_ping_reachability(const std::string& target) { return icmp_echo_rtt(target); }

bool pmap_worker_gateway_ping(const GatewayProbeItem& item) { return icmp_echo_rtt(item.target).ok; }

}  // namespace qv
