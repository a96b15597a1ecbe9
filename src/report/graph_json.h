// The graph document as the compact JSON text that the report embeds as
// window.QV: fixed key orders, optional node keys left out, every "<"
// written as \u003c so the text cannot end its script element.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph/graph_types.h"

namespace qv {

// Used when the serialisation fails: the page then draws an empty graph.
inline constexpr std::string_view kEmptyGraphJson = "{\"nodes\":[],\"edges\":[]}";

std::string graph_document_json(const GraphDocument& document);

// JSON value forms shared by the writer (exposed for tests).
void append_json_string(std::string& out, std::string_view text);
void append_json_double(std::string& out, double value);

}  // namespace qv
