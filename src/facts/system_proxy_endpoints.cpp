#include "facts/system_proxy_endpoints.h"

#include "facts/proxy_references.h"
#include "util/numbers.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The two to five digits written at i that no further digit follows; empty
// when there are none.
std::string_view port_digits_at(std::string_view piece, std::size_t i) {
  std::size_t end = i;
  while (end < piece.size() && is_ascii_digit(piece[end]) && end - i <= 5) ++end;
  const std::size_t digits = end - i;
  return digits < 2 || digits > 5 ? std::string_view() : piece.substr(i, digits);
}

// The port group of the leftmost match of "\[[^\]]*\]:(\d{2,5})(?!\d)": a
// "[" reaches only the first "]" after it, so every "[" before that "]"
// ends alike, and the piece is read once. Empty without a match.
std::string_view bracketed_port_digits(std::string_view piece) {
  std::size_t open = piece.find('[');
  while (open != npos) {
    const std::size_t close = piece.find(']', open + 1);
    if (close == npos) return {};
    if (close + 1 < piece.size() && piece[close + 1] == ':') {
      if (const std::string_view digits = port_digits_at(piece, close + 2); !digits.empty()) return digits;
    }
    open = piece.find('[', close + 1);
  }
  return {};
}

// The port group of the leftmost match of
// "((?:https?|socks)\s*=\s*)?[\d\.a-z\*\[\]]*:(\d{2,5})(?!\d)". The run of
// address characters in front of the ":" may be empty, and neither the
// scheme prefix nor that run can hold a ":"; so the match that starts first
// is the one whose ":" comes first among those followed by a port, and its
// group is the number after that ":". Read in one pass, however long.
// Empty without a match.
std::string_view first_colon_port_digits(std::string_view piece) {
  for (std::size_t colon = piece.find(':'); colon != npos; colon = piece.find(':', colon + 1))
    if (const std::string_view digits = port_digits_at(piece, colon + 1); !digits.empty()) return digits;
  return {};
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
  // A bracketed IPv6 host: the port is the number after "]:", never a group
  // of the address ("[fe80::10]:7890" names 7890, not 10). The first match
  // decides: a port above 65535 there names none, whatever follows.
  const std::string_view digits =
      piece.find('[') != npos ? bracketed_port_digits(piece) : first_colon_port_digits(piece);
  if (digits.empty()) return std::nullopt;
  return parse_u16(digits);
}

std::vector<SystemProxyEntry> system_proxy_entries(std::string_view proxy_server) {
  std::vector<SystemProxyEntry> out;
  std::size_t start = 0;
  while (start <= proxy_server.size()) {
    std::size_t end = proxy_server.find(';', start);
    if (end == std::string_view::npos) end = proxy_server.size();
    const std::string_view piece = proxy_server.substr(start, end - start);
    // A user name and password in front of the host are never its port.
    if (const std::optional<std::uint16_t> port = system_proxy_entry_port(strip_proxy_user_info(piece)))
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
