// The collector's stages, in run order. Each fills its fields of Facts and
// reads only what earlier stages filled.
#pragma once

#include "facts/facts.h"

namespace qv {

void collect_identity(Facts& facts);                   // stage 0
void collect_adapters_devices_routes(Facts& facts);    // stage 1 (before the assessments)
void collect_adapter_assessments(Facts& facts);        // stage 1, end
void collect_egress(Facts& facts);                     // stage 2
void collect_proxy_registry(Facts& facts);             // stage 3
void collect_socket_snapshots(Facts& facts);           // stage 4
void collect_listener_discovery(Facts& facts);         // stage 5
void collect_service_hits(Facts& facts);               // stage 6
void collect_adapter_assessment_list(Facts& facts);    // stage 8
// stage 9 is compute_interception (facts/interception.h)
void collect_core_infos(Facts& facts);                 // stage 10
void collect_physical_candidates(Facts& facts);        // stage 11
void collect_physical_gateway(Facts& facts);           // stage 12
void collect_gateway_probes(Facts& facts);             // stage 13
void collect_campus(Facts& facts);                     // stage 14

}  // namespace qv
