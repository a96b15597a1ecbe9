/*
 * Builds the bytes of a GET request, reads a response into status, location and body, and works
 * out where a redirect leads, with no socket in sight. http_get checks the caller's fields once,
 * before the first request, because build_http_request copies its arguments as they come. A
 * redirect's location gets the same control character check in http_redirect_target, so a followed
 * target can go into the next request. Nothing is kept between calls.
 */
#include "probe/http_message.h"

#include "util/numbers.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// Control characters: below 0x20 and DEL; a tab passes where a header value
// may hold one.
bool has_control_character(std::string_view text, bool tab_allowed = false) {
  for (const char c : text) {
    // Without the cast a signed char would make every byte from 0x80 up negative, thus below 0x20,
    // and any non-ASCII text would be refused.
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && !(tab_allowed && b == '\t')) || b == 0x7F) return true;
  }
  return false;
}

// Calls read with each line of the head: split at "\n", a trailing "\r"
// dropped, repaired as UTF-8 and trimmed. One line at a time: a head of
// 4 MiB of line feeds costs no more than one line.
template <typename Read>
void for_each_head_line(std::string_view head, Read read) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = head.find('\n', begin);
    std::string_view line = head.substr(begin, (end == std::string_view::npos ? head.size() : end) - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The repaired line is a temporary that is gone after this statement, so read must copy
    // whatever it wants to keep.
    read(trim_unicode(sanitize_utf8(line)));
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
}

// The second token of a line split at runs of white space.
std::string_view second_token(std::string_view line) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; };
  // "HTTP/1.1 200 OK" gives "200"; a line of one token leaves i at the end and gives "".
  std::size_t i = 0;
  while (i < line.size() && !space(line[i])) ++i;  // the first token
  while (i < line.size() && space(line[i])) ++i;
  const std::size_t start = i;
  while (i < line.size() && !space(line[i])) ++i;
  return line.substr(start, i - start);
}

std::string_view strip_brackets(std::string_view text) {
  auto bracket = [](char c) { return c == '[' || c == ']'; };
  while (!text.empty() && bracket(text.front())) text.remove_prefix(1);
  while (!text.empty() && bracket(text.back())) text.remove_suffix(1);
  return text;
}

// Text that parse_u16 gives no value for counts as port 80, so an unreadable port does not stop a
// redirect.
std::uint16_t port_or_80(std::string_view text) { return parse_u16(text).value_or(80); }

}  // namespace

bool http_request_fields_safe(std::string_view host, std::string_view path, const HttpHeaders& headers) {
  if (has_control_character(host) || has_control_character(path)) return false;
  for (const auto& [name, value] : headers) {
    if (has_control_character(name) || has_control_character(value, true)) return false;
  }
  return true;
}

std::string build_http_request(std::string_view host, std::string_view path, const HttpHeaders& headers) {
  std::string request = "GET ";
  request += path.empty() ? std::string_view("/") : path;
  request += " HTTP/1.0\r\nHost: ";
  request += host;
  // The client reads until the peer closes; a connection kept open would hold that read until its
  // time limit.
  request += "\r\nConnection: close\r\nAccept: */*\r\n";
  for (const auto& [name, value] : headers) {
    request += name;
    request += ": ";
    request += value;
    request += "\r\n";
  }
  request += "\r\n";
  return request;
}

std::uint16_t parse_http_status_token(std::string_view token) {
  const auto value = parse_u16(token);
  // 0 is no redirect status, so http_get hands such a response back instead of following it.
  if (!value || *value > 999) return 0;
  return *value;
}

namespace {

// The status and the first Location of a head.
void read_head(std::string_view head, HttpHead& out) {
  // Kept apart from out.status: the first "http/" line decides even when its token reads as 0, and
  // a later one cannot replace it.
  bool status_seen = false;
  for_each_head_line(head, [&](std::string_view line) {
    const std::string lower = to_lower_ascii(line);
    if (!status_seen && starts_with(lower, "http/")) {
      status_seen = true;
      out.status = parse_http_status_token(second_token(line));
    }
    // The value is cut from the line itself, since the lower-case copy would change the case of a
    // path.
    if (!out.location && starts_with(lower, "location:"))
      out.location = std::string(trim_unicode(line.substr(line.find(':') + 1)));
  });
}

std::size_t head_end(std::string_view raw) {
  return raw.size() >= 4 ? raw.find("\r\n\r\n") : std::string_view::npos;
}

}  // namespace

HttpHead parse_http_response(std::string_view raw) {
  HttpHead out;
  const std::size_t blank = head_end(raw);
  // Without a blank line, substr takes the whole text as head: a response cut off early still
  // gives its status and location, with an empty body.
  read_head(raw.substr(0, blank), out);
  if (blank != std::string_view::npos) out.body = sanitize_utf8(raw.substr(blank + 4));
  return out;
}

HttpHead parse_http_response(std::string&& raw) {
  HttpHead out;
  const std::size_t blank = head_end(raw);
  // The head must be read before the erase below, which moves the body over the bytes this view
  // points to.
  read_head(std::string_view(raw).substr(0, blank), out);
  if (blank == std::string::npos) return out;
  raw.erase(0, blank + 4);
  out.body = is_valid_utf8(raw) ? std::move(raw) : sanitize_utf8(raw);
  return out;
}

bool is_followed_redirect_status(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<HttpTarget> http_redirect_target(const HttpTarget& current, std::string_view location) {
  if (has_control_character(location)) return std::nullopt;
  if (starts_with(location, "https://")) return std::nullopt;
  if (starts_with(location, "http://")) {
    const std::string_view rest = location.substr(7);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    HttpTarget next;
    next.path = slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
    const std::size_t close = authority.rfind(']');
    if (!authority.empty() && authority.front() == '[' && close != std::string_view::npos) {
      // [address] or [address]:port: the colons inside the brackets belong
      // to the address.
      next.host = std::string(strip_brackets(authority.substr(0, close + 1)));
      const std::string_view after = authority.substr(close + 1);
      next.port = starts_with(after, ":") ? port_or_80(after.substr(1)) : 80;
      return next;
    }
    const std::size_t colon = authority.rfind(':');
    next.port = colon == std::string_view::npos ? 80 : port_or_80(authority.substr(colon + 1));
    next.host = std::string(strip_brackets(authority.substr(0, colon)));
    return next;
  }
  if (starts_with(location, "//")) return std::nullopt;
  HttpTarget next{current.host, current.port, {}};
  if (starts_with(location, "/")) {
    next.path = std::string(location);
  } else {
    // A relative location replaces what follows the last slash: "c" seen from "/a/b" leads to
    // "/a/c".
    const std::size_t last = current.path.rfind('/');
    next.path = (last == std::string::npos ? std::string("/") : current.path.substr(0, last + 1)) + std::string(location);
  }
  return next;
}

}  // namespace qv
