// The middle dot that separates the parts of a node's or row's text
// ("selected route · adapter role Carrier"): joining parts with it, and
// removing it where a part that would have preceded it is empty.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kMiddleDot = "\u00b7";
inline constexpr std::string_view kDotSeparator = " \u00b7 ";

// The parts joined with " · ", empty parts included ("a · " for {"a", ""}).
std::string dot_join(std::initializer_list<std::string_view> parts);

// The text without its leading blanks and middle dots, so a text whose
// first part was empty does not start with the separator.
std::string strip_leading_separators(std::string_view text);

}  // namespace qv
