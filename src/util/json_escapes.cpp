#include "util/json_escapes.h"

#include <cstddef>
#include <cstdint>

#include "util/numbers.h"

namespace qv {

namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";

// The code unit of the "\uXXXX" escape at `at`; absent when there is none.
std::optional<std::uint16_t> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  std::uint16_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) return std::nullopt;
    unit = static_cast<std::uint16_t>(unit << 4 | digit);
  }
  return unit;
}

bool is_high_surrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> json_with_unpaired_surrogates_replaced(std::string_view text) {
  std::optional<std::string> out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      ++i;
      continue;
    }
    if (c != '\\') {
      ++i;
      continue;
    }
    const std::optional<std::uint16_t> unit = escaped_unit(text, i);
    if (!unit) {
      i += 2;  // any other escape, or a broken one the reader refuses anyway
      continue;
    }
    if (is_high_surrogate(*unit)) {
      const std::optional<std::uint16_t> next = escaped_unit(text, i + 6);
      if (next && is_low_surrogate(*next)) {
        i += 12;
        continue;
      }
    } else if (!is_low_surrogate(*unit)) {
      i += 6;
      continue;
    }
    // The same length: the text is copied once, then mended in place.
    if (!out) out.emplace(text);
    out->replace(i, kReplacementEscape.size(), kReplacementEscape);
    i += 6;
  }
  return out;
}

}  // namespace qv
