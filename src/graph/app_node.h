// The root of every traffic path: the applications node "app" with the
// adapters that carry no selected route, the selected IPv4 and IPv6 default
// routes, the configured proxies of the WinINET, WinHTTP and environment
// policies with the processes that own their listeners, and the remaining
// policy rows (PAC, WPAD, bypass lists).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "facts/proxy_references.h"
#include "graph/graph_types.h"

namespace qv {

// One configured proxy endpoint: every reference to the same host (any
// letter case) and port.
struct MergedProxyEndpoint {
  std::string host;                  // of the first reference, letter case kept
  std::string endpoint;              // of the first reference
  std::vector<std::string> sources;  // distinct source labels, first seen first
  std::vector<std::string> schemes;  // distinct non-empty schemes, upper-cased, first seen first
  std::uint16_t port = 0;

  friend bool operator==(const MergedProxyEndpoint&, const MergedProxyEndpoint&) = default;
};

// The proxy references of the policies, in this order: the WinINET server
// when the system proxy is active, the WinHTTP text, then HTTP_PROXY,
// HTTPS_PROXY, ALL_PROXY, FTP_PROXY and SOCKS_PROXY when set and not empty.
std::vector<ProxyEndpoint> configured_proxy_references(const Facts& facts);

// The references merged by lower-cased host and port, sorted by endpoint
// (byte-wise, equal endpoints in merge order).
std::vector<MergedProxyEndpoint> merge_proxy_endpoints(const std::vector<ProxyEndpoint>& references);

// The first building step: the "app" node, its adapter inventory, the
// default routes, the configured proxies (queuing their owners' flows at
// depth 1), the downgrade of the direct route once a configured proxy has
// an owner, and the policy rows. Fills egress_ifindexes, selected_routes,
// configured_owner_pids and configured_owner_endpoints.
void add_application_root(GraphContext& context);

}  // namespace qv
