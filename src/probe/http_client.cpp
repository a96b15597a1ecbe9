// HTTP/1.0 GET along plain-HTTP redirects.
#include "probe/http_client.h"

#include <algorithm>
#include <chrono>

#include "probe/http_message.h"
#include "probe/tcp_connect.h"

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRequests = 5;
constexpr std::size_t kReadChunk = 8192;

std::uint64_t whole_ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Reads until the peer closes, a read fails, more than 4 MiB arrived or the
// request's time is up; what arrived by then is the response.
std::string read_response(const Socket& stream, Clock::time_point deadline) {
  std::string raw;
  // Room for the most that is kept, taken once: doubling as it fills would
  // hold the old and the new buffer at once (and 8 MiB at the end). Pages
  // that are never written cost no memory.
  raw.reserve(kHttpReadLimit + kReadChunk);
  std::uint8_t chunk[kReadChunk];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    const std::ptrdiff_t got = receive_some(stream, chunk, sizeof chunk, static_cast<std::uint32_t>(left));
    if (got <= 0) break;
    raw.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(got));
    if (raw.size() > kHttpReadLimit) break;
  }
  return raw;
}

}  // namespace

std::optional<HttpResponse> http_get(std::string_view host, std::uint16_t port, std::string_view path,
                                     const HttpHeaders& headers, std::uint16_t timeout_ms) {
  if (!http_request_fields_safe(host, path, headers)) return std::nullopt;
  const HttpHeaders no_headers;
  HttpTarget target{std::string(host), port, std::string(path)};
  std::uint64_t total_ms = 0;
  // The caller's limit bounds the whole call: a server that answers each
  // request slowly with a redirect would otherwise hold it five times as
  // long. A redirect still to be followed when the time is up gives no
  // response, as a fifth one does.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (int requests = 0;;) {
    if (requests == kMaxRequests) return std::nullopt;
    const auto start = Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - start).count();
    if (left <= 0) return std::nullopt;
    const auto limit = static_cast<std::uint16_t>(std::min<long long>(left, timeout_ms));
    TcpConnection connection = tcp_connect_timeout(target.host, target.port, limit);
    if (!connection.ok()) return std::nullopt;
    ++requests;
    set_receive_timeout(connection.stream, limit);
    set_send_timeout(connection.stream, limit);

    // The caller's headers (a controller secret among them) go only to the
    // host and port the caller named.
    const bool first_peer = target.host == host && target.port == port;
    if (!send_all(connection.stream, build_http_request(target.host, target.path, first_peer ? headers : no_headers)))
      return std::nullopt;
    std::string raw = read_response(connection.stream, deadline);
    total_ms += whole_ms_since(start);
    connection.stream.close();

    HttpHead head = parse_http_response(std::move(raw));
    HttpResponse response{std::move(head.body), total_ms, head.status};
    if (!is_followed_redirect_status(head.status) || !head.location) return response;
    auto next = http_redirect_target(target, *head.location);
    if (!next) return response;
    target = std::move(*next);
  }
}

}  // namespace qv
