#include "util/url_text.h"

namespace qv {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The length of a scheme (a letter, then letters, digits, "+", "-", ".")
// followed by "://" at the start of the text; 0 when there is none.
std::size_t scheme_separator_end(std::string_view url) {
  if (url.empty() || !is_ascii_letter(url[0])) return 0;
  std::size_t i = 1;
  while (i < url.size() && (is_ascii_letter(url[i]) || is_ascii_digit(url[i]) || url[i] == '+' || url[i] == '-' ||
                            url[i] == '.'))
    ++i;
  if (url.substr(i, 3) != "://") return 0;
  return i + 3;
}

}  // namespace

std::string url_without_user_info(std::string_view url) {
  const std::size_t authority = scheme_separator_end(url);
  if (authority == 0) return std::string(url);
  std::size_t authority_end = url.find_first_of("/\\?#", authority);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  const std::size_t at = url.substr(authority, authority_end - authority).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authority));
  out += url.substr(authority + at + 1);
  return out;
}

}  // namespace qv
