// A busy Windows host described in full, for the benchmarks of the path from
// Facts to the page: 300 processes, 40 adapters (Ethernet and Wi-Fi carriers,
// the TUN adapter of the proxy core that holds the default route, a
// WireGuard VPN, Tailscale, Hyper-V and container switches, many adapters
// that are down), a full route table, three proxy cores chained to one
// another, and a TCP table of 5,000 rows per unit of scale.
//
// What one unit of scale holds: 2,000 entries in the three cores'
// "/connections" replies together (1,000, 600 and 400; about a quarter of
// them UDP flows with no TCP row), each TCP flow with the rows it leaves in
// the table (the application's socket into the TUN or to the core's
// loopback listener, the core's accepted end, the core's own socket out or
// to the next core in its chain; sing-box's direct traffic goes into
// mihomo's TUN again, so the graph follows that loop to its repeat limit),
// plus applications' own traffic: IPv6
// straight out, the VPN, Tailscale, local services talking to one another,
// and rows waiting, closing and in TIME_WAIT. Scale 2 doubles the traffic
// (sockets and connection entries); the processes, adapters, routes,
// listeners and cores stay the same, as on the same machine twice as busy.
#pragma once

#include <cstddef>

#include "facts/facts.h"

namespace qv::bench {

// The host at this scale (5,000 TCP rows per unit).
Facts synthetic_host(std::size_t scale);

// Fills the Windows layer's fake with what the graph and the renderer ask
// the system for on this host (process images, best routes from the table).
void install_synthetic_host_system(const Facts& facts);

}  // namespace qv::bench
