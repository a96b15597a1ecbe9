// Outside texts as the console shows them: no value can break a line, move
// the cursor, send a terminal escape sequence or turn the text around it.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// An outside text as one console line: invalid UTF-8 replaced, and every
// control character (C0, DEL, C1), bidi control (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) and line or paragraph separator
// (U+2028, U+2029) replaced by U+FFFD.
std::string console_text(std::string_view text);

// A text of several lines, such as a command's output: every line end (CR
// LF, LF or a lone CR) becomes one line feed and every line passes through
// console_text. A last line without a line end stays without one.
std::string console_lines(std::string_view text);

}  // namespace qv
