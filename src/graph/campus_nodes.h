// The campus targets in the graph: the portal node "kepportal" with its
// address, API, HTTP, login and resolver rows, the API node "kepapi", and
// the edges that say through which carrier the portal is reached.
#pragma once

#include <string>
#include <vector>

#include "graph/graph_types.h"

namespace qv {

// A carrier through which the campus portal is reached: the node the
// portal edge starts from, the edge's evidence and confidence.
struct CampusCandidate {
  std::string key;
  std::string label;
  double weight = 0;

  friend bool operator==(const CampusCandidate&, const CampusCandidate&) = default;
};

// The carriers of the portal's best route: its carrier's gateway (or the
// carrier itself when the route has no real next hop); under a tunnel the
// first six IPv4 carrier candidates (0.58 for the first, 0.42 for the
// others); else the gateways already drawn (0.3). Draws the chains it names
// (without an Internet hop).
std::vector<CampusCandidate> campus_carrier_candidates(GraphContext& context);

// The portal and API nodes, their rows and edges. Always drawn: a failed
// probe shows as "FAIL" rows and bad edges.
void add_campus_nodes(GraphContext& context);

}  // namespace qv
