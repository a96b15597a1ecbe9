// Conversions between the program's UTF-8 texts and the system's UTF-16.
// Windows build only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The text in UTF-16 followed by one 0 unit, for handing names to the system.
std::vector<wchar_t> to_wide_nul(std::string_view text);

// The units before the first 0 (at most 65,537 when none is found),
// decoded with invalid sequences replaced; "" for a null pointer.
std::string wide_ptr_to_string(const wchar_t* units);

// A counted run of units, decoded leniently.
std::string wide_to_string(const wchar_t* units, std::size_t count);

}  // namespace qv
