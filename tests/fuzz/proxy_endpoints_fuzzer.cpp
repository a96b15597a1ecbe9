// Proxy references in policy texts (the WinINET ProxyServer value, the
// text of netsh's WinHTTP report, the proxy environment variables), and the
// local listener each one leads to; the same text as a ProxyServer value
// split into the system proxy's entries, and shown with its user
// information masked. Short texts without user information are also read
// with the reference pattern the parser stands for, and short texts with
// the entry patterns the one-pass entry reader stands for: both readings
// must agree.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "facts/facts.h"
#include "facts/proxy_references.h"
#include "facts/system_proxy_endpoints.h"
#include "fuzz_support.h"
#include "util/ip_address.h"
#include "util/numbers.h"
#include "util/regex.h"
#include "util/unicode_text.h"

namespace {

// The endpoint pattern, a port being at most five digits that no further
// digit follows.
constexpr std::string_view kEndpointPattern =
    "(?i)(?:(?<scheme>https?|ftp|socks(?:4a?|5)?|all)\\s*=\\s*|(?<uri>https?|ftp|socks(?:4a?|5)?)://)?"
    "(?<host>localhost|127(?:\\.\\d{1,3}){3}|\\[[0-9a-f:%.-]+\\]|[A-Za-z0-9_.-]+):(?<port>\\d{1,5})(?!\\d)";

// The backtracking matcher is kept to short texts.
constexpr std::size_t kReferenceLimit = 1024;

using Key = std::tuple<std::string, std::string, std::uint16_t>;

std::vector<qv::ProxyEndpoint> by_pattern(std::string_view text, std::string_view source) {
  static const auto pattern = qv::regex_compile(kEndpointPattern);
  FUZZ_CHECK(pattern.has_value());
  const auto group = [](std::string_view name) {
    const auto index = qv::regex_group_index(*pattern, name);
    FUZZ_CHECK(index.has_value());
    return *index;
  };
  static const std::size_t scheme_group = group("scheme"), uri_group = group("uri"), host_group = group("host"),
                           port_group = group("port");
  std::vector<qv::ProxyEndpoint> out;
  std::set<Key> seen;
  for (const qv::RegexMatch& m : qv::regex_all_matches(*pattern, text)) {
    std::string host = m.groups[host_group].value_or("");
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto port = qv::parse_u16(m.groups[port_group].value_or(""));
    if (!port || *port == 0) continue;
    const std::string scheme = m.groups[scheme_group] ? *m.groups[scheme_group] : m.groups[uri_group].value_or("");
    if (!seen.insert({scheme, host, *port}).second) continue;
    out.push_back({std::string(source), scheme, host, qv::format_host_port(host, *port), *port});
  }
  return out;
}

// The system proxy's entry patterns: a port pre-test, then for a piece with
// a "[" the bracketed pattern (port in group 1), else the entry pattern
// (port in group 2); the leftmost match decides.
constexpr std::string_view kPortPretest = R"(:\d{2,5})";
constexpr std::string_view kEntryPattern = R"(((?:https?|socks)\s*=\s*)?[\d\.a-z\*\[\]]*:(\d{2,5})(?!\d))";
constexpr std::string_view kBracketedPattern = R"(\[[^\]]*\]:(\d{2,5})(?!\d))";

std::optional<std::uint16_t> entry_port_by_pattern(std::string_view piece) {
  static const auto pretest = qv::regex_compile(kPortPretest);
  static const auto entry = qv::regex_compile(kEntryPattern);
  static const auto bracketed = qv::regex_compile(kBracketedPattern);
  FUZZ_CHECK(pretest && entry && bracketed);
  if (!qv::regex_search(*pretest, piece)) return std::nullopt;
  const bool has_bracket = piece.find('[') != std::string_view::npos;
  const auto match = qv::regex_first_match(has_bracket ? *bracketed : *entry, piece);
  const std::size_t group = has_bracket ? 1 : 2;
  if (!match || !match->groups[group]) return std::nullopt;
  return qv::parse_u16(*match->groups[group]);
}

// The text as a ProxyServer value: every piece that names a port is an
// entry, in order, trimmed, with the port the one-pass reader gives it.
void check_system_proxy_entries(std::string_view text) {
  const std::vector<qv::SystemProxyEntry> entries = qv::system_proxy_entries(text);
  std::size_t next = 0;
  for (const std::string_view piece : qv::fuzz::split(text, ';')) {
    if (text.size() <= kReferenceLimit)
      FUZZ_CHECK(qv::system_proxy_entry_port(piece) == entry_port_by_pattern(piece));
    const std::optional<std::uint16_t> port = qv::system_proxy_entry_port(qv::strip_proxy_user_info(piece));
    if (!port) continue;
    FUZZ_CHECK(next < entries.size());
    FUZZ_CHECK(entries[next].port == *port && entries[next].entry == qv::trim_unicode(piece));
    FUZZ_CHECK(entries[next].host.find('@') == std::string::npos);
    ++next;
  }
  FUZZ_CHECK(next == entries.size());
}

qv::Facts local_host() {
  qv::Facts facts;
  facts.host_name = "desk-7";
  facts.local_addresses_raw = {"localhost", "desk-7"};
  facts.local_addresses_normalized = {"192.168.1.5", "fe80::1", "127.0.0.1", "::1"};
  const auto listener = [](std::string address, std::uint16_t port, std::uint32_t pid) {
    qv::TcpSocketEntry row;
    row.local_address = std::move(address);
    row.remote_address = row.local_address.find(':') == std::string::npos ? "0.0.0.0" : "::";
    row.state = qv::kTcpStateListen;
    row.pid = pid;
    row.local_port = port;
    return row;
  };
  facts.tcp_listeners = {listener("127.0.0.1", 7890, 11), listener("0.0.0.0", 1080, 12),
                         listener("::1", 7890, 13),       listener("192.168.1.5", 3128, 14),
                         listener("::", 8080, 15)};
  return facts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qv::fuzz::as_text(data, size);
  const std::vector<qv::ProxyEndpoint> endpoints = qv::parse_proxy_endpoints(text, "WinINET");
  std::set<Key> seen;
  for (const qv::ProxyEndpoint& e : endpoints) {
    FUZZ_CHECK(e.source == "WinINET");
    FUZZ_CHECK(e.port != 0 && !e.host.empty());
    FUZZ_CHECK(e.endpoint == qv::format_host_port(e.host, e.port));
    FUZZ_CHECK(e.host.find('@') == std::string::npos && e.scheme.find('@') == std::string::npos);
    FUZZ_CHECK(seen.insert({e.scheme, e.host, e.port}).second);
  }
  if (size <= kReferenceLimit && text.find('@') == std::string_view::npos)
    FUZZ_CHECK(endpoints == by_pattern(text, "WinINET"));
  check_system_proxy_entries(text);

  // The text as shown: the same endpoints, the mask masks nothing more in
  // it, and a text without "@" has no user information to mask.
  const std::string shown = qv::mask_proxy_user_info(text);
  FUZZ_CHECK(qv::parse_proxy_endpoints(shown, "WinINET") == endpoints);
  FUZZ_CHECK(qv::mask_proxy_user_info(shown) == shown);
  if (text.find('@') == std::string_view::npos) FUZZ_CHECK(shown == text);

  static const qv::Facts facts = local_host();
  for (const qv::ProxyEndpoint& e : endpoints) {
    const bool local = qv::is_local_address(facts, e.host);
    if (const auto listener = qv::find_listener_for_endpoint(facts, e.host, e.port)) {
      FUZZ_CHECK(listener->local_port == e.port);
      // A listener on every address serves only this machine's own hosts
      // (and an endpoint that names that same unspecified address).
      if (qv::is_unspecified_address(listener->local_address) && !qv::same_address(listener->local_address, e.host))
        FUZZ_CHECK(local);
      if (!local) FUZZ_CHECK(qv::same_address(listener->local_address, e.host));
    }
  }
  return 0;
}
