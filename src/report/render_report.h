// The HTML report page.
#pragma once

#include <string>
#include <string_view>

#include "facts/facts.h"
#include "graph/graph_types.h"

namespace qv {

std::string render_html_report(const Facts& facts, const GraphDocument& document,
                               std::string_view display_level, GraphContext& context);

}  // namespace qv
