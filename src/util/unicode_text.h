// Shared text helpers: lenient UTF-8/UTF-16 conversion, Unicode trimming
// and case mapping, and console padding counted in code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// Invalid sequences (lone surrogates) become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);
// The same of bytes read as UTF-16LE units (an odd last byte dropped).
std::string utf16le_to_utf8(std::string_view bytes);
std::u16string utf8_to_utf16(std::string_view text);

// Bytes read as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// No lone surrogates.
bool is_valid_utf16(std::u16string_view units);

// The code point that starts at text[i] and its length in bytes; an
// invalid byte reads as 0xFFFFFFFF, a code point of its own of length 1.
char32_t utf8_code_point_at(std::string_view text, std::size_t i, std::size_t& length);

// ASCII character classes: white space (blank, tab, LF, VT, FF, CR),
// decimal digits and letters.
inline bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Number of code points of a valid UTF-8 text (console columns are counted
// this way, not in display cells).
std::size_t code_point_count(std::string_view text);

// Trims Unicode white space at both ends.
std::string_view trim_unicode(std::string_view text);
// Trims ASCII white space (space, tab, LF, VT, FF, CR) at both ends.
std::string_view trim_ascii(std::string_view text);

// Full Unicode lower- and upper-casing of UTF-8 text: every character's
// full mapping (so U+0130 lowers to "i\u0307" and U+00DF uppers to "SS"),
// capital sigma lowered to final sigma at the end of a word, no
// language-specific rules. Covers every cased script of Unicode 14.0 (see
// util/unicode_case_tables.h). Bytes that are not UTF-8 are kept as they are.
std::string to_lower_unicode(std::string_view text);
std::string to_upper_unicode(std::string_view text);
// ASCII-only lower-casing.
std::string to_lower_ascii(std::string_view text);

// Pads with blanks to at least width code points; a longer text is whole.
std::string pad_right(std::string_view text, std::size_t width);
std::string pad_left(std::string_view text, std::size_t width);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view needle);

// Joins texts with a separator.
template <typename Range>
std::string join(const Range& parts, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) out += separator;
    out += part;
    first = false;
  }
  return out;
}

}  // namespace qv
