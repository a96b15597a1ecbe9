// The entry of the topology graph.
#pragma once

#include <string>
#include <utility>

#include "graph/graph_types.h"

namespace qv {

// Runs every building step in order and returns the document with the
// interception level to display.
std::pair<GraphDocument, std::string> build_topology(GraphContext& context);

}  // namespace qv
