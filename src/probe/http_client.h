// TCP connect with a time limit and a minimal HTTP/1.0 GET client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The callers of http_get read page titles from its bodies.
#include "probe/html_title.h"

namespace qv {

struct HttpResponse {
  std::string body;              // after the first blank line, lenient UTF-8
  std::uint64_t elapsed_ms = 0;  // summed over every request of the call
  std::uint16_t status = 0;      // 0 when unreadable

  friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A response is read until more than this many bytes arrived; what came by
// then is the response (its body cut there).
inline constexpr std::size_t kHttpReadLimit = 4194304;

// GET along plain-HTTP redirects (at most five requests), all of them
// within the one time limit. The caller's headers go only to the first
// request's host and port.
std::optional<HttpResponse> http_get(std::string_view host, std::uint16_t port, std::string_view path,
                                     const HttpHeaders& headers, std::uint16_t timeout_ms);

}  // namespace qv
