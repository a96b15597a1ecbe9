// The page title of an HTML text.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The trimmed text between <title> and </title> (ASCII case ignored).
std::string extract_html_title(std::string_view text);

}  // namespace qv
