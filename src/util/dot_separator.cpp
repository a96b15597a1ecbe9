/*
 * Joins text parts with the middle dot, and strips leading blanks and dots in whatever order they
 * come: " · · a" becomes "a".
 */
#include "util/dot_separator.h"

#include "util/unicode_text.h"

namespace qv {

std::string dot_join(std::initializer_list<std::string_view> parts) { return join(parts, kDotSeparator); }

std::string strip_leading_separators(std::string_view text) {
  for (;;) {
    if (starts_with(text, " ")) {
      text.remove_prefix(1);
    } else if (starts_with(text, kMiddleDot)) {
      text.remove_prefix(kMiddleDot.size());
    } else {
      return std::string(text);
    }
  }
}

}  // namespace qv
