// The HTML report page: header line and chips, the hash-linked egress chain,
// the detail and evidence sections, the graph document as window.QV, and the
// embedded style sheet, markup and graph-view script.
#pragma once

#include <string>
#include <string_view>

#include "facts/facts.h"
#include "graph/graph_types.h"

namespace qv {

std::string render_html_report(const Facts& facts, const GraphDocument& document,
                               std::string_view display_level, GraphContext& context);

// The nine header chips, concatenated.
std::string render_header_chips(const Facts& facts, std::string_view display_level);

// The class of the Interception chip's value: "fail" for LIKELY, "warn" for
// POSSIBLE, "ok" for every other level.
std::string_view interception_chip_class(std::string_view display_level);

}  // namespace qv
