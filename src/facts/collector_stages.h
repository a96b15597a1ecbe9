// The collector's stages, in run order, each in the file named after the
// timing mark it ends with (stage_<mark>.cpp). Each fills its fields of Facts
// and reads only what earlier stages filled.
#pragma once

#include "facts/facts.h"

namespace qv {

// Host name, OS name and generation time; the route-source probe starts
// right after it on a thread of its own (facts/route_source.h).
void collect_identity(Facts& facts);                   // stage_identity.cpp
// Adapters, network-class devices and routes, then every adapter's role.
void collect_adapters_devices_routes(Facts& facts);    // "adapters+pnp+routes"
void collect_adapter_assessments(Facts& facts);        // "adapters+pnp+routes"
void collect_egress(Facts& facts);                     // "egress+reachability"
void collect_proxy_registry(Facts& facts);             // "proxy-registry"
void collect_socket_snapshots(Facts& facts);           // "tcp-snapshots"
void collect_listener_discovery(Facts& facts);         // "listener-discovery"
void collect_service_hits(Facts& facts);               // "services"
// "route-source-probe": the collector joins the probe's thread.
void collect_adapter_assessment_list(Facts& facts);    // "adapter-assessments"
// "intercept-score" is compute_interception (facts/interception.h).
void collect_core_infos(Facts& facts);                 // "core-infos"
void collect_physical_candidates(Facts& facts);        // "phys-candidates"
void collect_physical_gateway(Facts& facts);           // "phys-gw"
void collect_gateway_probes(Facts& facts);             // "gw-probes"
void collect_campus(Facts& facts);                     // "kep-facts"

}  // namespace qv
