#include "probe/html_title.h"

#include <string>

#include "util/unicode_text.h"

namespace qv {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The first position at or after from where needle (lower-case ASCII)
// stands, ASCII letters compared without case; npos when none. Bytes of
// other text never match, so positions stay those of the text itself.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && ascii_lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string extract_html_title(std::string_view text) {
  constexpr std::string_view kOpen = "<title>";
  constexpr std::string_view kClose = "</title>";
  const std::size_t open = find_ignoring_case(text, kOpen, 0);
  if (open == std::string_view::npos) return "";
  const std::size_t start = open + kOpen.size();
  const std::size_t close = find_ignoring_case(text, kClose, start);
  if (close == std::string_view::npos) return "";
  return std::string(trim_unicode(text.substr(start, close - start)));
}

}  // namespace qv
