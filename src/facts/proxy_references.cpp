#include "facts/proxy_references.h"

#include <utility>

#include "util/ip_address.h"
#include "util/numbers.h"
#include "util/regex.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// User information in front of a host, with what introduces it (kept as
// group 1): a "scheme://" of any scheme, or the start of a value (the start
// of the text, or a blank or ";") with an optional per-scheme "http=". The
// information runs to the last "@" before a blank, a "/" or a ";" that
// starts the next "scheme=" entry, so a password that itself holds an "@"
// or a ";" goes as a whole.
constexpr std::string_view kCredentialPattern =
    R"((?i)([a-z][a-z0-9+.-]*://|(?:^|[\s;])\s*(?:(?:https?|ftp|socks(?:4a?|5)?|all)\s*=\s*)?))"
    R"((?:[^\s/;]|;(?!\s*(?:https?|ftp|socks(?:4a?|5)?|all)\s*=))*@)";

// One reference: an optional "scheme=" or "scheme://" prefix, the host
// (localhost, a 127.x.x.x literal, a bracketed IPv6 literal or a name or
// dotted address) and a port of at most five digits that no further digit
// follows.
constexpr std::string_view kEndpointPattern =
    R"((?i)(?:(?<scheme>https?|ftp|socks(?:4a?|5)?|all)\s*=\s*|(?<uri>https?|ftp|socks(?:4a?|5)?)://)?)"
    R"((?<host>localhost|127(?:\.\d{1,3}){3}|\[[0-9a-f:%.-]+\]|[A-Za-z0-9_.-]+):(?<port>\d{1,5})(?!\d))";

struct EndpointRegex {
  Regex regex;
  std::size_t scheme = 0, uri = 0, host = 0, port = 0;
};

// Compiled once; a compiled expression is safe to share between threads.
const std::optional<Regex>& credential_regex() {
  static const std::optional<Regex> regex = regex_compile(kCredentialPattern);
  return regex;
}

const std::optional<EndpointRegex>& endpoint_regex() {
  static const std::optional<EndpointRegex> compiled = []() -> std::optional<EndpointRegex> {
    auto regex = regex_compile(kEndpointPattern);
    if (!regex) return std::nullopt;
    const auto scheme = regex_group_index(*regex, "scheme");
    const auto uri = regex_group_index(*regex, "uri");
    const auto host = regex_group_index(*regex, "host");
    const auto port = regex_group_index(*regex, "port");
    if (!scheme || !uri || !host || !port) return std::nullopt;
    return EndpointRegex{std::move(*regex), *scheme, *uri, *host, *port};
  }();
  return compiled;
}

const std::optional<std::string>& group(const RegexMatch& match, std::size_t index) {
  static const std::optional<std::string> absent;
  return index < match.groups.size() ? match.groups[index] : absent;
}

}  // namespace

std::vector<ProxyEndpoint> parse_proxy_endpoints(std::string_view text, std::string_view source) {
  std::vector<ProxyEndpoint> out;
  if (text.empty()) return out;

  // Without the credential pass nothing is read: a text that may still hold
  // a password yields no endpoints rather than one built from it.
  const auto& credentials = credential_regex();
  const auto& endpoints = endpoint_regex();
  if (!credentials || !endpoints) return out;
  const auto cleaned = regex_replace_all(*credentials, text, "$1");
  if (!cleaned) return out;

  for (const RegexMatch& match : regex_all_matches(endpoints->regex, *cleaned)) {
    std::string host = group(match, endpoints->host).value_or("");
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

    const auto& port_text = group(match, endpoints->port);
    const auto port = port_text ? parse_u16(*port_text) : std::nullopt;
    if (!port || *port == 0) continue;

    std::string scheme;
    if (const auto& s = group(match, endpoints->scheme))
      scheme = *s;
    else if (const auto& u = group(match, endpoints->uri))
      scheme = *u;

    bool repeated = false;
    for (const ProxyEndpoint& seen : out) {
      if (seen.source == source && seen.scheme == scheme && seen.host == host && seen.port == *port) {
        repeated = true;
        break;
      }
    }
    if (repeated) continue;

    ProxyEndpoint endpoint;
    endpoint.source = std::string(source);
    endpoint.scheme = std::move(scheme);
    endpoint.endpoint = format_host_port(host, *port);
    endpoint.host = std::move(host);
    endpoint.port = *port;
    out.push_back(std::move(endpoint));
  }
  return out;
}

bool is_local_address(const Facts& facts, std::string_view host) {
  if (host.empty()) return false;
  if (is_loopback_host(host)) return true;
  if (is_unspecified_address(host)) return false;
  if (facts.local_addresses_raw.count(to_lower_unicode(host)) != 0) return true;
  return facts.local_addresses_normalized.count(normalize_address(host)) != 0;
}

std::optional<TcpSocketEntry> find_listener_for_endpoint(const Facts& facts, std::string_view host,
                                                        std::uint16_t port) {
  std::vector<const TcpSocketEntry*> on_port;
  for (const TcpSocketEntry& listener : facts.tcp_listeners)
    if (listener.local_port == port) on_port.push_back(&listener);
  if (on_port.empty()) return std::nullopt;

  const auto first_where = [&](auto&& accept) -> std::optional<TcpSocketEntry> {
    for (const TcpSocketEntry* listener : on_port)
      if (accept(*listener)) return *listener;
    return std::nullopt;
  };
  const auto bound_to_loopback = [](const TcpSocketEntry& l) { return is_loopback_host(l.local_address); };
  const auto bound_to_any = [](const TcpSocketEntry& l) { return is_unspecified_address(l.local_address); };

  if (auto exact = first_where([&](const TcpSocketEntry& l) { return same_address(l.local_address, host); }))
    return exact;
  if (is_loopback_host(host))
    if (auto loopback = first_where(bound_to_loopback)) return loopback;
  // A wildcard listener serves only connections made to this machine: a
  // proxy on another host is not the local process that listens on the same
  // port number.
  if (is_local_address(facts, host)) {
    if (auto any = first_where(bound_to_any)) return any;
    if (auto loopback = first_where(bound_to_loopback)) return loopback;
  }
  return std::nullopt;
}

}  // namespace qv
