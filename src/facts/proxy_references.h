// Proxy references in policy texts (the WinINET ProxyServer value, the
// WinHTTP text of netsh, the proxy environment variables): the endpoints
// they name, whether a host is this machine, and which local TCP listener
// serves an endpoint.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facts/facts.h"
#include "win/table_records.h"

namespace qv {

// One proxy reference found in a policy text.
struct ProxyEndpoint {
  std::string source;    // the caller's label: "WinINET", "WinHTTP", "ENV:{name}"
  std::string scheme;    // as written ("HTTPS" stays upper case); "" when none
  std::string host;      // as written, one enclosing bracket pair removed
  std::string endpoint;  // format_host_port(host, port)
  std::uint16_t port = 0;  // 1..65535

  friend bool operator==(const ProxyEndpoint&, const ProxyEndpoint&) = default;
};

// The endpoints named in the text, in the order they occur, without repeats
// of the same (source, scheme, host, port). User names and passwords written
// in front of a host ("user:pass@") are dropped before anything is read, so
// they never become a host or a port. A port of 0, above 65535 or written
// with more than five digits names no endpoint.
std::vector<ProxyEndpoint> parse_proxy_endpoints(std::string_view text, std::string_view source);

// The policy text with every user name and password the parser above drops
// removed, and with them the "@" that ends them: what it reads references
// from.
std::string strip_proxy_user_info(std::string_view text);

// The policy text as it may be shown: the user information of every entry
// that the parser above drops (in "[scheme=][scheme://]user:pass@host:port",
// the "user:pass") reads "***", so "http=u:pw@10.0.0.1:8080" shows as
// "http=***@10.0.0.1:8080"; everything else, line ends included, stays as it
// is. For the WinINET ProxyServer value and netsh's WinHTTP text alike.
std::string mask_proxy_user_info(std::string_view text);

// Whether the host is one of this machine's names or addresses: loopback
// hosts, "localhost" and the host name in any letter case, and the addresses
// of the adapters. Unspecified addresses ("0.0.0.0", "::") are not.
bool is_local_address(const Facts& facts, std::string_view host);

// The listening socket of Facts::tcp_listeners on this port that serves the
// endpoint host: first one bound to the host's own address; for a loopback
// host one bound to a loopback address; for a host of this machine one bound
// to an unspecified address, else one bound to a loopback address. A remote
// host is served only by a listener bound to its very address.
std::optional<TcpSocketEntry> find_listener_for_endpoint(const Facts& facts, std::string_view host,
                                                        std::uint16_t port);

}  // namespace qv
