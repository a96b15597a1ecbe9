/*
 * Picks the loopback address a listener probe connects to and turns the first bytes of a CONNECT
 * answer into a verdict. The answer is repaired, lower-cased once and cut into lines, so the texts
 * it is compared with must be lower-case too.
 */
#include "probe/listener_replies.h"

#include <vector>

#include "util/ip_address.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// The second whitespace-separated token of the line, "" when there is none.
std::string_view second_token(std::string_view line) {
  std::size_t i = 0;
  for (int token = 0; token < 2; ++token) {
    while (i < line.size() && is_ascii_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_ascii_space(line[i])) ++i;
    if (token == 1) return line.substr(start, i - start);
  }
  return {};
}

// The lines are views into text, which must outlive them.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(trim_unicode(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_status_line(std::string_view line) { return starts_with(line, "http/"); }

}  // namespace

std::string listener_probe_host(const TcpSocketEntry& listener) {
  if (is_loopback_host(listener.local_address)) return listener.local_address;
  return contains(listener.local_address, ":") ? "::1" : "127.0.0.1";
}

HttpConnectVerdict classify_http_connect_reply(std::string_view bytes) {
  const std::string text = to_lower_unicode(sanitize_utf8(bytes));
  const std::vector<std::string_view> lines = trimmed_lines(text);
  // This pass runs over all lines before any 200 is considered: a "proxy-agent:" line below a 200
  // status line still gives the Proxy-Agent verdict.
  for (std::string_view line : lines) {
    if (is_status_line(line) && second_token(line) == "407") return std::string(kConnect407);
    if (starts_with(line, "proxy-agent:")) return std::string(kConnectProxyAgent);
  }
  for (std::string_view line : lines) {
    // Only the first 200 status line is judged; both outcomes below return, so later ones have no
    // say.
    if (!is_status_line(line) || second_token(line) != "200") continue;
    if (contains(text, "connection established") || contains(text, "connect")) return std::string(kConnectEstablished);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qv
