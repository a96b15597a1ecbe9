// The pure parts of the HTTP/1.0 client: request bytes, the reading of a
// response head and the choice of the next request along a redirect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "probe/http_client.h"

namespace qv {

// True when no text that goes into the request holds a control character
// (CR, LF, NUL and the rest below 0x20, and DEL; a header value may hold a
// tab): such a text could end a line and add lines of its own.
bool http_request_fields_safe(std::string_view host, std::string_view path, const HttpHeaders& headers);

// "GET {path} HTTP/1.0\r\nHost: {host}\r\nConnection: close\r\nAccept: */*\r\n",
// one line per header, then "\r\n"; path "" is sent as "/".
std::string build_http_request(std::string_view host, std::string_view path, const HttpHeaders& headers);

struct HttpHead {
  std::uint16_t status = 0;              // 0 when unreadable
  std::optional<std::string> location;   // the first Location line, trimmed
  std::string body;                      // after the first blank line, lenient UTF-8
};

// Splits a whole response at the first "\r\n\r\n" and reads the head.
HttpHead parse_http_response(std::string_view raw);
// The same, the body kept in raw's own buffer (no copy of a 4 MiB body).
HttpHead parse_http_response(std::string&& raw);

// The status token of a status line: a decimal number (optional "+") of at
// most 999; a larger value ("2000") or anything else reads as 0.
std::uint16_t parse_http_status_token(std::string_view token);

struct HttpTarget {
  std::string host;
  std::uint16_t port = 0;
  std::string path;

  friend bool operator==(const HttpTarget&, const HttpTarget&) = default;
};

// Where a redirect leads from the current target; absent when it is not
// followed (https://, //, or a location holding control characters).
std::optional<HttpTarget> http_redirect_target(const HttpTarget& current, std::string_view location);

bool is_followed_redirect_status(std::uint16_t status);

}  // namespace qv
