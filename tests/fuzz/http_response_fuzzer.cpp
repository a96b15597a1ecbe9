// A response as the HTTP client reads it from a peer (portal, API host,
// proxy core), and the redirects it leads to: every response below answers
// each request of a redirect loop, as a hostile portal would. Also the
// first read of an HTTP CONNECT probe, judged from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "probe/http_message.h"
#include "probe/listener_replies.h"
#include "util/unicode_text.h"

namespace {

std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = qv::fuzz::as_text(data, size);
  const qv::HttpHead head = qv::parse_http_response(raw);
  FUZZ_CHECK(head.status <= 999);
  FUZZ_CHECK(qv::is_valid_utf8(head.body));
  FUZZ_CHECK(head.body.size() <= 3 * raw.size());
  if (head.location) FUZZ_CHECK(qv::is_valid_utf8(*head.location));
  // The client reads the response in its own buffer: the same head and body.
  const qv::HttpHead moved = qv::parse_http_response(std::string(raw));
  FUZZ_CHECK(moved.status == head.status && moved.location == head.location && moved.body == head.body);

  // The caller's header goes with the first request only; a redirect never
  // adds lines to a request.
  const qv::HttpHeaders secret_header{{"Authorization", "Bearer s3cret"}};
  qv::HttpTarget target{"192.0.2.10", 80, "/cgi-bin/rad_user_info"};
  const qv::HttpTarget first = target;
  for (int requests = 1; requests < 5; ++requests) {
    if (!qv::is_followed_redirect_status(head.status) || !head.location) break;
    const auto next = qv::http_redirect_target(target, *head.location);
    if (!next) break;
    FUZZ_CHECK(!next->path.empty() && next->path.front() == '/');
    const bool first_peer = next->host == first.host && next->port == first.port;
    const qv::HttpHeaders& headers = first_peer ? secret_header : qv::HttpHeaders{};
    FUZZ_CHECK(qv::http_request_fields_safe(next->host, next->path, headers));
    const std::string request = qv::build_http_request(next->host, next->path, headers);
    FUZZ_CHECK(count_of(request, "\r\n") == 5 + headers.size());
    FUZZ_CHECK(count_of(request, "\n") == 5 + headers.size());
    target = *next;
  }

  const std::string_view first_read = raw.substr(0, qv::kHttpConnectReadLimit);
  const qv::HttpConnectVerdict verdict = qv::classify_http_connect_reply(first_read);
  if (verdict)
    FUZZ_CHECK(*verdict == qv::kConnect407 || *verdict == qv::kConnectProxyAgent ||
               *verdict == qv::kConnectEstablished);
  return 0;
}
