#include "util/url_text.h"

#include "util/unicode_text.h"

namespace qv {

namespace {

constexpr std::size_t npos = std::string_view::npos;
// Where Windows ends the host part of a URL.
constexpr std::string_view kAuthorityEnds = "/\\?#";

bool is_slash(char c) { return c == '/' || c == '\\'; }
// A byte of a host name: ASCII letters, digits, "-", ".", "_", and the
// bytes of a name written in UTF-8.
bool is_host_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Where the authority begins: after the scheme (a letter, then letters,
// digits, "+", "-", ".") that starts at `start`, its ":" and its run of "/"
// and "\"; npos when the text has no such start.
std::size_t authority_start(std::string_view url, std::size_t start) {
  if (start >= url.size() || !is_ascii_letter(url[start])) return npos;
  std::size_t i = start + 1;
  while (i < url.size() && (is_ascii_letter(url[i]) || is_ascii_digit(url[i]) || url[i] == '+' || url[i] == '-' ||
                            url[i] == '.'))
    ++i;
  if (i >= url.size() || url[i] != ':') return npos;
  const std::size_t slashes = ++i;
  while (i < url.size() && is_slash(url[i])) ++i;
  return i == slashes ? npos : i;
}

// The text is a host, with or without ":" and a port: a name, or an IPv6
// literal in brackets; empty counts too ("file:///C:/p.pac").
bool is_host_and_port(std::string_view text) {
  std::size_t i = 0;
  if (!text.empty() && text[0] == '[') {
    i = text.find(']');
    if (i == npos) return false;
    ++i;
  } else {
    while (i < text.size() && is_host_byte(text[i])) ++i;
  }
  if (i == text.size()) return true;
  if (text[i] != ':') return false;
  for (++i; i < text.size(); ++i)
    if (!is_ascii_digit(text[i])) return false;
  return true;
}

// The last "@" in [from, to), given that there is one.
std::size_t last_at(std::string_view url, std::size_t from, std::size_t to) {
  return from + url.substr(from, to - from).rfind('@');
}

}  // namespace

std::string url_without_user_info(std::string_view url) {
  std::size_t start = 0;
  while (start < url.size() && is_ascii_space(url[start])) ++start;
  const std::size_t authority = authority_start(url, start);
  if (authority == npos) return std::string(url);
  const std::size_t first_at = url.find('@', authority);
  if (first_at == npos) return std::string(url);
  const std::size_t authority_end = url.find_first_of(kAuthorityEnds, authority);

  std::size_t info_end = 0;  // the "@" that ends the user information
  if (authority_end == npos || first_at < authority_end) {
    info_end = last_at(url, first_at, authority_end == npos ? url.size() : authority_end);
  } else {
    // The first "@" lies past an end of the authority: in the path of a
    // URL with a host, or in a password that holds "/", "\", "?" or "#".
    if (is_host_and_port(url.substr(authority, authority_end - authority))) return std::string(url);
    const std::size_t host_end = url.find_first_of(kAuthorityEnds, first_at);
    info_end = last_at(url, first_at, host_end == npos ? url.size() : host_end);
  }
  std::string out(url.substr(0, authority));
  out += url.substr(info_end + 1);
  return out;
}

}  // namespace qv
