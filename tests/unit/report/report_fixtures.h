// Hosts for the report tests: a plain Ethernet egress and a tunnel-like
// egress through a TUN adapter with a proxy core.
#pragma once

#include "facts/facts.h"
#include "tests/fake_win/fake_win.h"
#include "tests/fixtures/ipv4_egress_host.h"

namespace qv::test {

inline PhysicalCandidate candidate(std::string name, std::string addresses, std::string gateway,
                                   std::uint32_t if_index, std::uint32_t total) {
  PhysicalCandidate c;
  c.friendly_name = std::move(name);
  c.addresses = std::move(addresses);
  c.gateway = std::move(gateway);
  c.if_index = if_index;
  c.total_metric = total;
  c.family = AddressFamily::IPv4;
  return c;
}

// Egress through Ethernet (ifIndex 7, gateway 192.168.1.1); a Wi-Fi carrier
// with a lower metric sits beside it.
inline Facts plain_host() {
  Facts f = ipv4_egress_host({"Ethernet", 7, "192.168.1.20", "192.168.1.1"});
  f.physical_candidates_v4 = {candidate("Wi-Fi", "10.0.0.5", "10.0.0.1", 12, 50),
                              candidate("Ethernet", "192.168.1.20", "192.168.1.1", 7, 60)};
  Adapter ethernet;
  ethernet.friendly_name = "Ethernet";
  ethernet.if_index = 7;
  f.adapters = {ethernet};
  return f;
}

// Egress through the TUN adapter "Meta" (ifIndex 20) of a mihomo core; the
// carriers Ethernet (7) and Wi-Fi (12) have equal metrics.
inline Facts tunnel_host() {
  Facts f;
  f.host_name = "LAB-PC";
  f.os_name = "Windows 11 Pro";
  f.generated_at = "2025-02-03 07:05:09";
  f.tcp_snapshots_read = 3;
  f.egress.tunnel_like = true;
  f.egress.best_route_v4 = BestRoute{"198.18.0.2", "198.18.0.1", 20, AddressFamily::IPv4};
  f.egress.best_route_v6 = BestRoute{"::", "fdfe:dcba:9876::1", 20, AddressFamily::IPv6};
  f.egress.egress_if_index = 20;
  f.egress.adapter_name = "Meta";
  f.egress.ipv4_adapter_name = "Meta";
  f.egress.ipv4_source = "198.18.0.1";
  f.egress.adapter_ipv4_cidr = "198.18.0.1/30";
  f.egress.ipv4_gateway = "198.18.0.2";
  f.egress.internet_reachable_v4 = false;
  Adapter meta;
  meta.friendly_name = "Meta";
  meta.if_index = 20;
  meta.dns_servers = {"198.18.0.2", "fdfe:dcba:9876::2", "198.18.0.2"};
  f.adapters = {meta};
  f.proxy_processes = {ProcessEntry{"clash-verge.exe", "", "", 100}, ProcessEntry{"mihomo.exe", "", "", 200}};
  f.tcp_listeners = {TcpSocketEntry{"127.0.0.1", "0.0.0.0", kTcpStateListen, 200, 9090, 0},
                     TcpSocketEntry{"127.0.0.1", "0.0.0.0", kTcpStateListen, 200, 7890, 0},
                     TcpSocketEntry{"::", "::", kTcpStateListen, 200, 7890, 0},
                     TcpSocketEntry{"127.0.0.1", "0.0.0.0", kTcpStateListen, 100, 1234, 0}};
  f.physical_candidates_v4 = {candidate("Meta", "198.18.0.1", "198.18.0.2", 20, 1),
                              candidate("Wi-Fi", "10.0.0.5", "10.0.0.1", 12, 35),
                              candidate("Ethernet", "192.168.1.20", "192.168.1.1", 7, 35)};
  return f;
}

}  // namespace qv::test
