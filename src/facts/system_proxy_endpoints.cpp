#include "facts/system_proxy_endpoints.h"

#include "facts/proxy_references.h"
#include "util/numbers.h"
#include "util/regex.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// A piece names a port at all.
constexpr std::string_view kPortPretest = R"(:\d{2,5})";
// An optional scheme prefix, the address characters and the port; no digit
// may follow the port, so "127.0.0.1:123456" names none rather than 12345.
constexpr std::string_view kEntryPattern = R"(((?:https?|socks)\s*=\s*)?[\d\.a-z\*\[\]]*:(\d{2,5})(?!\d))";
// A bracketed IPv6 host: the port is the number after "]:", never a group
// of the address ("[fe80::10]:7890" names 7890, not 10).
constexpr std::string_view kBracketedPattern = R"(\[[^\]]*\]:(\d{2,5})(?!\d))";

struct EntryRegexes {
  Regex pretest, entry, bracketed;
};

// Compiled once; a compiled expression is safe to share between threads.
const std::optional<EntryRegexes>& entry_regexes() {
  static const std::optional<EntryRegexes> compiled = []() -> std::optional<EntryRegexes> {
    auto pretest = regex_compile(kPortPretest);
    auto entry = regex_compile(kEntryPattern);
    auto bracketed = regex_compile(kBracketedPattern);
    if (!pretest || !entry || !bracketed) return std::nullopt;
    return EntryRegexes{std::move(*pretest), std::move(*entry), std::move(*bracketed)};
  }();
  return compiled;
}

std::optional<std::uint16_t> group_port(const std::optional<RegexMatch>& match, std::size_t group) {
  if (!match || group >= match->groups.size() || !match->groups[group]) return std::nullopt;
  return parse_u16(*match->groups[group]);
}

// The host of the reference the piece makes with that port, as the policy
// parser reads it (scheme prefixes, user information and brackets removed).
std::string entry_host(std::string_view piece, std::uint16_t port) {
  for (const ProxyEndpoint& endpoint : parse_proxy_endpoints(piece, "WinINET"))
    if (endpoint.port == port) return endpoint.host;
  return {};
}

}  // namespace

std::optional<std::uint16_t> system_proxy_entry_port(std::string_view piece) {
  const auto& regexes = entry_regexes();
  if (!regexes || !regex_search(regexes->pretest, piece)) return std::nullopt;
  if (piece.find('[') != std::string_view::npos) return group_port(regex_first_match(regexes->bracketed, piece), 1);
  return group_port(regex_first_match(regexes->entry, piece), 2);
}

std::vector<SystemProxyEntry> system_proxy_entries(std::string_view proxy_server) {
  std::vector<SystemProxyEntry> out;
  std::size_t start = 0;
  while (start <= proxy_server.size()) {
    std::size_t end = proxy_server.find(';', start);
    if (end == std::string_view::npos) end = proxy_server.size();
    const std::string_view piece = proxy_server.substr(start, end - start);
    if (const std::optional<std::uint16_t> port = system_proxy_entry_port(piece))
      out.push_back(SystemProxyEntry{std::string(trim_unicode(piece)), entry_host(piece, *port), *port});
    start = end + 1;
  }
  return out;
}

void resolve_system_proxy_endpoints(Facts& facts) {
  ProxySettings& proxy = facts.proxy;
  if (!proxy.system_proxy_active) return;
  for (const SystemProxyEntry& entry : system_proxy_entries(proxy.proxy_server)) {
    const std::optional<TcpSocketEntry> listener = find_listener_for_endpoint(facts, entry.host, entry.port);
    if (listener && listener->pid != 0 && proxy.owner_name.empty()) {
      // A listener whose process has gone since the snapshot leaves the
      // owner open for a later endpoint; pid 0 (the system idle process,
      // and every row under Wine) owns no socket.
      const auto owner = facts.processes_by_pid.find(listener->pid);
      if (owner != facts.processes_by_pid.end()) {
        proxy.owner_name = owner->second.name;
        proxy.owner_pid = std::to_string(listener->pid);
      }
    }
    proxy.endpoints.push_back(SystemProxyEndpoint{entry.entry, entry.port, listener.has_value()});
  }
  proxy.inventory_searched = proxy.owner_name.empty() && !proxy.endpoints.empty();
}

}  // namespace qv
