// The system proxy's endpoints: the entries of the WinINET ProxyServer
// value that name a port, whether a listener of this host serves each, and
// the process that owns the first one served.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facts/facts.h"

namespace qv {

// One ';'-separated piece of ProxyServer that names a port.
struct SystemProxyEntry {
  std::string entry;  // the piece, trimmed of white space
  std::string host;   // the host it names, brackets removed; "" when none can be read
  std::uint16_t port = 0;

  friend bool operator==(const SystemProxyEntry&, const SystemProxyEntry&) = default;
};

// The port a piece names: the first two to five digits after a ":" that no
// further digit follows (with an optional "http=", "https=" or "socks=" in
// front), or, for a piece with a bracketed IPv6 host, the first such number
// after "]:". A piece without such a port names none, and so does one whose
// first such port is above 65535. Read in one pass, whatever the length.
std::optional<std::uint16_t> system_proxy_entry_port(std::string_view piece);

// The pieces of ProxyServer that name a port once their user information is
// stripped, in order (empty pieces and pieces without a port are left out).
std::vector<SystemProxyEntry> system_proxy_entries(std::string_view proxy_server);

// The endpoints of the active system proxy, each listening when
// find_listener_for_endpoint finds a listener for its host and port (a
// remote proxy is not served by a local program that happens to use the
// same port); the owner is the known process (never pid 0) of the first
// listening one.
// When no owner is found, inventory_searched is set. Reads the proxy
// settings, tcp_listeners, processes_by_pid and the local address sets;
// does nothing unless system_proxy_active.
void resolve_system_proxy_endpoints(Facts& facts);

}  // namespace qv
