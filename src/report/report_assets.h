// The page assets built into the program from assets/ (a source generated at
// build time): inserted into the report byte for byte.
#pragma once

#include <string_view>

namespace qv {

std::string_view report_style_sheet();     // assets/report_style.css
std::string_view report_external_links();  // assets/external_links.html, ends with a line feed
std::string_view report_graph_markup();    // assets/graph_view.html
std::string_view report_graph_script();    // assets/graph_view.js

}  // namespace qv
