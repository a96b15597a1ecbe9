// The interception sidecar "intercept-evidence": a diagnostic node beside
// the traffic paths, drawn when the host shows interception evidence that
// those paths do not explain, and the interception level the report shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graph/graph_types.h"

namespace qv {

// The tests the sidecar and the display level share.
struct InterceptionTests {
  // A route-source mismatch, or an egress assessed "SuspectedTunnel" or
  // with fake-IP addresses or fake-IP resolvers.
  bool tunnel_evidence = false;
  // Protocol-proxy listeners whose process has no entity node and owns no
  // configured proxy, and their process ids (ascending, once each).
  std::vector<ListenerAssessment> unexplained_listeners;
  std::vector<std::uint32_t> unexplained_pids;
  // Processes that own a configured proxy endpoint's listener.
  std::size_t configured_owners = 0;

  friend bool operator==(const InterceptionTests&, const InterceptionTests&) = default;
};

InterceptionTests interception_tests(const GraphContext& context);

// Drawn unless the verdict is "NONE" or the egress is assessed "Tunnel",
// and then only when no configured proxy has an owner, a protocol listener
// is unexplained, or there is tunnel evidence.
bool sidecar_drawn(const Facts& facts, const InterceptionTests& tests);

// "EXPLICIT-PROXY" when a configured proxy has an owner, no protocol
// listener is unexplained and there is no tunnel evidence, whatever the
// verdict; otherwise the verdict's level.
std::string display_level(const Facts& facts, const InterceptionTests& tests);

// The "app" row, the sidecar node in the "evidence" lane with the verdict,
// its first six signals and up to three candidate processes with their
// endpoints, and the "evidence" edge; nothing when the sidecar is not drawn.
void add_interception_sidecar(GraphContext& context, const InterceptionTests& tests);

}  // namespace qv
