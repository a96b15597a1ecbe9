// The whole graph build on a busy host whose traffic a proxy core captures:
// applications set to the core as system proxy and behind its TUN adapter,
// the core's accepted client sockets and its own outbound sockets, a long
// "/connections" reply and outbounds chained to local helper proxies. The
// graph stops at its node limit, so what grows with the host is the work of
// reading the tables: the doubled host must cost about twice as much.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "graph/build_topology.h"
#include "probe/probe_targets.h"
#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

constexpr std::uint32_t kCorePid = 4100;
constexpr std::uint16_t kMixedPort = 7890;
constexpr std::uint32_t kEthernet = 12;
constexpr std::uint32_t kTun = 25;

std::string remote_address(std::size_t n) {
  return "203." + std::to_string(n / 65536 % 256) + "." + std::to_string(n / 256 % 256) + "." +
         std::to_string(n % 256);
}

TcpSocketEntry established(std::string local, std::uint16_t local_port, std::string remote, std::uint16_t remote_port,
                           std::uint32_t pid) {
  return TcpSocketEntry{std::move(local), std::move(remote), kTcpStateEstablished, pid, local_port, remote_port};
}

// `processes` applications, `sockets` TCP rows of which `core_sockets`
// belong to the core, and as many entries in its "/connections" reply.
Facts busy_host(std::size_t processes, std::size_t sockets, std::size_t core_sockets) {
  Facts facts;
  facts.host_name = "BENCH-PC";

  Adapter ethernet;
  ethernet.friendly_name = "Ethernet";
  ethernet.description = "Intel Ethernet";
  ethernet.if_index = kEthernet;
  ethernet.oper_up = true;
  ethernet.if_type = 6;
  ethernet.ipv4_addresses = {{"192.168.1.23", 24}};
  ethernet.gateways = {"192.168.1.1"};
  Adapter tun;
  tun.friendly_name = "Meta";
  tun.description = "Meta Tunnel";
  tun.if_index = kTun;
  tun.oper_up = true;
  tun.if_type = 53;
  tun.ipv4_addresses = {{"198.18.0.1", 30}};
  facts.adapters = {ethernet, tun};
  AdapterAssessment carrier;
  carrier.if_index = kEthernet;
  carrier.role = "Carrier";
  carrier.confidence = 0.95;
  AdapterAssessment tunnel;
  tunnel.if_index = kTun;
  tunnel.role = "Tunnel";
  tunnel.confidence = 1.0;
  facts.adapter_assessments_by_if_index = {{kEthernet, carrier}, {kTun, tunnel}};
  facts.routes = {RouteEntry{"0.0.0.0", "192.168.1.1", kEthernet, 25, AddressFamily::IPv4, 0},
                  RouteEntry{"0.0.0.0", "0.0.0.0", kTun, 0, AddressFamily::IPv4, 0}};
  facts.local_addresses_normalized = {"192.168.1.23", "198.18.0.1"};
  facts.local_addresses_raw = {"localhost", "bench-pc"};
  PhysicalCandidate candidate;
  candidate.friendly_name = "Ethernet";
  candidate.gateway = "192.168.1.1";
  candidate.if_index = kEthernet;
  candidate.total_metric = 50;
  candidate.family = AddressFamily::IPv4;
  facts.physical_candidates = {candidate};

  facts.egress.best_route_v4 = BestRoute{"", "198.18.0.1", kTun, AddressFamily::IPv4};
  facts.egress.adapter = tun;
  facts.egress.assessment = tunnel;
  facts.egress.adapter_name = "Meta";
  facts.egress.tunnel_like = true;
  facts.proxy.system_proxy_active = true;
  facts.proxy.proxy_server = "127.0.0.1:" + std::to_string(kMixedPort);

  // The core, two local helper proxies it chains to, the applications.
  facts.processes_by_pid[kCorePid] = ProcessEntry{"mihomo", "", "", kCorePid};
  facts.processes_by_pid[4200] = ProcessEntry{"helper-a", "", "", 4200};
  facts.processes_by_pid[4300] = ProcessEntry{"helper-b", "", "", 4300};
  facts.tcp_listeners.push_back(TcpSocketEntry{"127.0.0.1", "0.0.0.0", kTcpStateListen, kCorePid, kMixedPort, 0});
  facts.tcp_listeners.push_back(TcpSocketEntry{"127.0.0.1", "0.0.0.0", kTcpStateListen, kCorePid, 9090, 0});
  facts.tcp_listeners.push_back(TcpSocketEntry{"127.0.0.1", "0.0.0.0", kTcpStateListen, 4200, 1080, 0});
  facts.tcp_listeners.push_back(TcpSocketEntry{"0.0.0.0", "0.0.0.0", kTcpStateListen, 4300, 1081, 0});
  for (std::size_t i = 0; i < processes; ++i) {
    const auto pid = static_cast<std::uint32_t>(10000 + i * 4);
    facts.processes_by_pid[pid] = ProcessEntry{"app-" + std::to_string(i), "", "", pid};
    facts.tcp_listeners.push_back(TcpSocketEntry{i % 15 == 0 ? "127.0.0.1" : "0.0.0.0", "0.0.0.0", kTcpStateListen, pid,
                                                 static_cast<std::uint16_t>(20000 + i), 0});
    facts.udp_sockets.push_back(UdpSocketEntry{"0.0.0.0", pid, static_cast<std::uint16_t>(30000 + i)});
  }
  auto app_pid = [](std::size_t n, std::size_t processes) {
    return static_cast<std::uint32_t>(10000 + (n % processes) * 4);
  };

  // Half of the core's sockets are the clients it accepted (each with the
  // client's end), half its own connections out through the carrier; a
  // few are its chained connections to the helpers.
  std::size_t rows = 0;
  std::uint16_t ephemeral = 40000;
  const std::size_t accepted = core_sockets / 2;
  for (std::size_t n = 0; n < accepted; ++n, ++ephemeral) {
    facts.tcp_connections.push_back(established("127.0.0.1", kMixedPort, "127.0.0.1", ephemeral, kCorePid));
    facts.tcp_connections.push_back(established("127.0.0.1", ephemeral, "127.0.0.1", kMixedPort, app_pid(n, processes)));
    rows += 2;
  }
  for (std::size_t n = 0; n < 8; ++n, ++ephemeral) {
    const std::uint32_t helper = n % 2 ? 4300 : 4200;
    const std::uint16_t port = n % 2 ? 1081 : 1080;
    facts.tcp_connections.push_back(established("127.0.0.1", ephemeral, "127.0.0.1", port, kCorePid));
    facts.tcp_connections.push_back(established("127.0.0.1", port, "127.0.0.1", ephemeral, helper));
    rows += 2;
  }
  for (std::size_t n = 0; rows < accepted + 8 + core_sockets; ++n, ++rows, ++ephemeral)
    facts.tcp_connections.push_back(established("192.168.1.23", ephemeral, remote_address(n), 443, kCorePid));
  // The rest: applications' sockets into the TUN, some straight out, some
  // waiting to be accepted or closing.
  for (std::size_t n = 0; rows < sockets; ++n, ++rows, ++ephemeral) {
    const std::uint32_t pid = app_pid(n, processes);
    if (n % 5 == 0) {
      facts.tcp_connections.push_back(
          TcpSocketEntry{"198.18.0.1", remote_address(n + 7), 8, pid, ephemeral, 443});  // closing
    } else if (n % 3 == 0) {
      facts.tcp_connections.push_back(established("192.168.1.23", ephemeral, remote_address(n + 11), 443, pid));
    } else {
      facts.tcp_connections.push_back(established("198.18.0.1", ephemeral, remote_address(n + 13), 443, pid));
    }
  }

  CoreInfo core;
  core.name = "mihomo";
  core.image_path = "C:\\Tools\\mihomo.exe";
  core.pid = kCorePid;
  core.is_mihomo = true;
  core.api_ok = true;
  core.api_endpoint = "http://127.0.0.1:9090";
  core.find_process_mode = "strict";
  core.process.name = core.name;
  core.process.pid = kCorePid;
  core.process.listeners = {facts.tcp_listeners[0], facts.tcp_listeners[1]};
  for (std::size_t i = 0; i < 20; ++i)
    core.proxies.push_back(ConfiguredProxy{"node-" + std::to_string(i), "ss", remote_address(i + 500), 8388});
  // Every fifteenth application is itself a local proxy the core chains to.
  for (std::size_t i = 0; i < processes; i += 15)
    core.proxies.push_back(
        ConfiguredProxy{"chain-" + std::to_string(i), "socks5", "127.0.0.1", static_cast<std::uint16_t>(20000 + i)});
  core.proxies.push_back(ConfiguredProxy{"helper-a", "socks5", "127.0.0.1", 1080});
  core.proxies.push_back(ConfiguredProxy{"helper-b", "http", "localhost", 1081});
  static const char* const kRules[] = {"MATCH", "GEOIP", "DOMAIN-SUFFIX", "RULE-SET"};
  for (std::size_t n = 0; n < core_sockets; ++n) {
    nlohmann::json entry = nlohmann::json::object();
    entry["metadata"] = {{"processName", "app-" + std::to_string(n % processes) + ".exe"},
                         {"processPath", "C:\\Apps\\app-" + std::to_string(n % processes) + ".exe"}};
    entry["rule"] = kRules[n % 4];
    entry["rulePayload"] = n % 4 == 0 ? "" : "payload-" + std::to_string(n % 7);
    const std::string outbound = n % 10 == 0   ? "helper-a"
                                 : n % 10 == 1 ? "helper-b"
                                 : n % 10 == 2 ? "chain-" + std::to_string(n % processes / 15 * 15)
                                               : "node-" + std::to_string(n % 20);
    entry["chains"] = n % 4 == 1 ? nlohmann::json::array({"DIRECT"}) : nlohmann::json::array({outbound, "Proxy"});
    core.connections.push_back(std::move(entry));
  }
  facts.core_infos = {core};
  facts.core_index_by_pid[kCorePid] = 0;
  return facts;
}

void BM_BuildTopology(benchmark::State& state) {
  const auto scale = static_cast<std::size_t>(state.range(0));
  fake::reset();
  const Facts facts = busy_host(300 * scale, 5000 * scale, 2000 * scale);
  std::size_t nodes = 0;
  for (auto _ : state) {
    GraphContext context(facts);
    // As main's prewarm leaves it: the graph's own echoes are answered from
    // the cache.
    context.ping_cache["192.168.1.1"] = PingCacheEntry{2, true};
    context.ping_cache["223.5.5.5"] = PingCacheEntry{9, true};
    // The resolvers the graph asks on a cache miss answer from the cache
    // too: a benchmark sends nothing to the network.
    for (const std::string_view resolver : {probe_targets::kCampusResolver1, probe_targets::kCampusResolver2})
      context.dns_cache.insert_or_assign(std::string(resolver), DnsProbeResult{});
    for (const Adapter& adapter : facts.adapters)
      for (const std::string& server : adapter.dns_servers)
        context.dns_cache.insert_or_assign(server, DnsProbeResult{});
    auto result = build_topology(context);
    nodes = result.first.nodes.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["sockets"] = static_cast<double>(facts.tcp_connections.size());
}
BENCHMARK(BM_BuildTopology)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
