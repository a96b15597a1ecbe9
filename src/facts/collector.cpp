/*
 * Builds one Facts record by running the collection stages in a fixed order, because later stages
 * read what earlier ones filled. The route-source probe runs beside the first stages on its own
 * thread, writes to a local optional instead of the record, and is joined after the service stage.
 * Each timing mark closes the step before it.
 */
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "facts/collector.h"

#include "facts/collector_stages.h"
#include "facts/facts.h"
#include "facts/interception.h"
#include "facts/route_source.h"
#include "parallel/progress.h"
#include "util/fault.h"

namespace qv {

Facts collect_facts() {
  Facts facts;

  // Identity, then the route-source probe on a thread of its own; it shares
  // nothing with the stages it runs beside.
  collect_identity(facts);
  // Declared before the thread because the lambda holds a reference to it. Nothing may read it
  // until the join, or the read would race with the thread's write.
  std::optional<RouteSourceCheck> route_source_result;
  std::thread route_source_thread;
  try {
    route_source_thread =
        std::thread([&route_source_result] { route_source_result = route_source_result_of(route_source_probe); });
  } catch (...) {
    fatal_fault("failed to spawn thread");
  }

  collect_adapters_devices_routes(facts);
  // Needs the adapters, devices and routes of the call above; with an empty adapter list it would
  // assess nothing.
  collect_adapter_assessments(facts);
  timing_mark("adapters+pnp+routes");

  collect_egress(facts);
  timing_mark("egress+reachability");

  collect_proxy_registry(facts);
  timing_mark("proxy-registry");

  collect_socket_snapshots(facts);
  timing_mark("tcp-snapshots");

  collect_listener_discovery(facts);
  timing_mark("listener-discovery");

  collect_service_hits(facts);
  timing_mark("services");

  try {
    route_source_thread.join();
  } catch (const std::system_error&) {
    fatal_fault("failed to join thread");
  }
  // An empty optional becomes a default record here.
  facts.route_source = route_source_result.value_or(RouteSourceCheck{});
  timing_mark("route-source-probe");

  collect_adapter_assessment_list(facts);
  timing_mark("adapter-assessments");

  compute_interception(facts);
  timing_mark("intercept-score");

  collect_core_infos(facts);
  timing_mark("core-infos");

  collect_physical_candidates(facts);
  timing_mark("phys-candidates");

  collect_physical_gateway(facts);
  timing_mark("phys-gw");

  collect_gateway_probes(facts);
  timing_mark("gw-probes");

  collect_campus(facts);
  timing_mark("kep-facts");

  return facts;
}

}  // namespace qv
