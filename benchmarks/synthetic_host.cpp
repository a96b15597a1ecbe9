/*
 * Builds, in memory, the collected facts of a busy Windows workstation that runs three proxy cores
 * side by side, and loads the matching system state into the fake Windows layer. The facts are
 * made in dependency order: adapters, routes, processes, listeners, connections, cores, then the
 * listener scores and rollups, which read what the earlier steps stored. Interface indexes, pids
 * and ports tie the tables together. Everything is derived from loop counters, with no clock or
 * random source, so equal scales give equal facts. The system state is installed from facts built
 * beforehand, with the process list generated a second time.
 */
#include "benchmarks/synthetic_host.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "facts/proxy_settings_read.h"
#include "probe/probe_targets.h"
#include "tests/fake_win/fake_win.h"
#include "util/ip_address.h"

namespace qv::bench {
namespace {

// These indexes are the join key between adapters, assessments, routes, the egress and the
// physical candidates. They must stay distinct and below 50, where the numbering of the generated
// adapters begins; 47 and 1 are also taken, by the TAP adapter and the loopback.
constexpr std::uint32_t kEthernet = 12;
constexpr std::uint32_t kWifi = 18;
constexpr std::uint32_t kMeta = 25;
constexpr std::uint32_t kSingTun = 31;
constexpr std::uint32_t kWireGuard = 40;
constexpr std::uint32_t kTailscale = 44;

// Each address appears both on its adapter and as the local end of socket rows, so a row can be
// traced back to its interface.
constexpr const char* kEthernetV4 = "192.168.1.23";
constexpr const char* kEthernetV6 = "240e:3a1:4c52:7e10::23";
constexpr const char* kWifiV4 = "10.20.30.40";
constexpr const char* kMetaV4 = "198.18.0.1";
constexpr const char* kWireGuardV4 = "10.66.0.2";
constexpr const char* kTailscaleV4 = "100.101.102.103";

// The numbers follow the Windows TCP state table, like the shared constants for listening and
// established rows.
constexpr std::uint32_t kStateSynSent = 3;
constexpr std::uint32_t kStateCloseWait = 8;
constexpr std::uint32_t kStateTimeWait = 11;

// Joins the parts without a range check; keeping each one below 256 is left to the caller.
std::string quad(unsigned a, unsigned b, unsigned c, unsigned d) {
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
}

// ---- adapters and routes -------------------------------------------------

struct AdapterPlan {
  Adapter adapter;
  AdapterAssessment assessment;
};

// Derives the identifiers from the interface index, so they are stable and differ between
// adapters. Index 12 gives the LUID base plus 12, a GUID that starts with 5EED000C and ends with
// ABC00C, and the MAC 00-15-5D-01-9C-0C. Addresses, gateways, DNS servers and metrics are left for
// the caller to fill.
Adapter adapter(std::string name, std::string description, std::uint32_t if_index, std::uint32_t if_type, bool up) {
  Adapter a;
  a.friendly_name = std::move(name);
  a.description = std::move(description);
  a.if_index = if_index;
  a.ipv6_if_index = if_index;
  a.if_type = if_type;
  a.oper_up = up;
  a.mtu = if_type == 53 ? 1420 : 1500;
  a.luid = 0x0006000000000000ULL + if_index;
  char guid[64];
  std::snprintf(guid, sizeof guid, "{%08X-1A2B-4C3D-8E4F-%012X}", 0x5EED0000u + if_index, 0xABC000u + if_index);
  a.guid = guid;
  // Only types 6 and 71, used here for Ethernet-like and Wi-Fi adapters, get a MAC; the tunnels
  // (53) and the loopback (24) keep it empty.
  if (if_type == 6 || if_type == 71) {
    char mac[32];
    // The last octet is the bare index, which keeps two digits as long as indexes stay below 256.
    std::snprintf(mac, sizeof mac, "00-15-5D-%02X-%02X-%02X", if_index / 7 % 256, if_index * 13 % 256, if_index);
    a.mac = mac;
  }
  return a;
}

// Reads the gateways as they are at the time of the call, so the adapter must be filled in first.
// Scores follow from the role alone: 9 for a tunnel, 4 for a suspected one, 6 for a carrier and 0
// otherwise. Physical is simply the opposite of virtual.
AdapterAssessment assessment(const Adapter& a, std::string role, double confidence, std::vector<std::string> reasons,
                             bool is_virtual) {
  AdapterAssessment s;
  s.name = a.friendly_name;
  s.role = std::move(role);
  s.confidence = confidence;
  s.reasons = std::move(reasons);
  s.if_index = a.if_index;
  s.is_virtual = is_virtual;
  s.physical = !is_virtual;
  s.tunnel_score = s.role == "Tunnel" ? 9 : s.role == "SuspectedTunnel" ? 4 : 0;
  s.carrier_score = s.role == "Carrier" ? 6 : 0;
  s.has_default_route_v4 = !a.gateways.empty() || s.role == "Tunnel";
  s.has_conventional_gateway = !a.gateways.empty();
  return s;
}

// Returns 41 adapters, 30 of them up. The order matters to readers of the result, since both
// adapter lists in the facts keep it.
std::vector<AdapterPlan> adapter_plans() {
  std::vector<AdapterPlan> plans;
  auto add = [&](Adapter a, std::string role, double confidence, std::vector<std::string> reasons, bool is_virtual,
                 std::string service, std::string provider) {
    // The assessment copies the name and index out of the adapter, so it has to be made before the
    // adapter is moved into the plan.
    AdapterAssessment s = assessment(a, std::move(role), confidence, std::move(reasons), is_virtual);
    s.service = std::move(service);
    s.provider = std::move(provider);
    // An empty service means no driver package and so no INF name; index 12 with a service gives
    // "oem12.inf".
    s.inf_path = s.service.empty() ? "" : "oem" + std::to_string(a.if_index) + ".inf";
    s.driver_version = "10.0.19041." + std::to_string(a.if_index * 37);
    plans.push_back(AdapterPlan{std::move(a), std::move(s)});
  };

  Adapter ethernet = adapter("Ethernet", "Intel(R) Ethernet Connection (16) I219-V", kEthernet, 6, true);
  ethernet.ipv4_addresses = {{kEthernetV4, 24}};
  ethernet.ipv6_addresses = {{kEthernetV6, 64}, {"240e:3a1:4c52:7e10:8d3c:11f2:9a0b:4e21", 128}, {"fe80::5c1a:9f2e:31d4:7b10", 64}};
  ethernet.gateways = {"192.168.1.1", "fe80::1"};
  ethernet.dns_servers = {"192.168.1.1", "223.5.5.5", "240e:1f:1::1"};
  ethernet.dhcpv4_server = "192.168.1.1";
  ethernet.transmit_link_speed = 1000000000;
  ethernet.ipv4_metric = 25;
  ethernet.ipv6_metric = 25;
  ethernet.dhcp_enabled = true;
  add(ethernet, "Carrier", 0.95, {"physical PCI device", "conventional gateway 192.168.1.1", "default route"}, false,
      "e1dexpress", "Intel");

  Adapter wifi = adapter("Wi-Fi", "Intel(R) Wi-Fi 6E AX211 160MHz", kWifi, 71, true);
  wifi.ipv4_addresses = {{kWifiV4, 22}};
  wifi.ipv6_addresses = {{"fe80::a1b2:c3d4:e5f6:1718", 64}};
  wifi.gateways = {"10.20.28.1"};
  wifi.dns_servers = {"10.248.1.1", "10.248.1.2"};
  wifi.dhcpv4_server = "10.20.28.1";
  wifi.transmit_link_speed = 1201000000;
  wifi.ipv4_metric = 40;
  wifi.ipv6_metric = 40;
  wifi.dhcp_enabled = true;
  add(wifi, "Carrier", 0.9, {"physical PCI device", "conventional gateway 10.20.28.1", "default route"}, false, "Netwtw10",
      "Intel");

  Adapter meta = adapter("Meta", "Meta Tunnel", kMeta, 53, true);
  meta.ipv4_addresses = {{kMetaV4, 30}};
  meta.ipv6_addresses = {{"fdfe:dcba:9876::1", 126}};
  meta.dns_servers = {"198.18.0.2"};
  meta.transmit_link_speed = 100000000000;
  meta.ipv4_metric = 0;
  add(meta, "Tunnel", 1.0,
      {"wintun virtual adapter", "fake-IP range 198.18.0.0/15 on adapter", "default route metric 0",
       "loopback DNS 198.18.0.2"},
      true, "wintun", "WireGuard LLC");
  // back() is the Meta plan only until the next add, so these two fields must be set right here.
  // The assessment is changed after the add because its helper has no parameters for them.
  plans.back().assessment.fake_ip_addresses = kMetaV4;
  plans.back().assessment.fake_ip_dns = "198.18.0.2";

  Adapter sing_tun = adapter("singbox_tun", "sing-box Tunnel", kSingTun, 53, true);
  sing_tun.ipv4_addresses = {{"172.19.0.1", 30}};
  sing_tun.transmit_link_speed = 100000000000;
  sing_tun.ipv4_metric = 5;
  add(sing_tun, "Tunnel", 0.98, {"wintun virtual adapter", "no default route"}, true, "wintun", "WireGuard LLC");

  Adapter wireguard = adapter("corp", "WireGuard Tunnel", kWireGuard, 53, true);
  wireguard.ipv4_addresses = {{kWireGuardV4, 32}};
  wireguard.dns_servers = {"10.66.0.1"};
  wireguard.transmit_link_speed = 10000000000;
  wireguard.ipv4_metric = 5;
  add(wireguard, "SuspectedTunnel", 0.7, {"WireGuard tunnel driver", "split routes 10.66.0.0/16, 10.100.0.0/14"}, true,
      "WireGuard", "WireGuard LLC");

  Adapter tailscale = adapter("Tailscale", "Tailscale Tunnel", kTailscale, 53, true);
  tailscale.ipv4_addresses = {{kTailscaleV4, 32}};
  tailscale.ipv6_addresses = {{"fd7a:115c:a1e0::6b01:6667", 128}};
  tailscale.dns_servers = {"100.100.100.100"};
  tailscale.transmit_link_speed = 100000000000;
  tailscale.ipv4_metric = 5;
  add(tailscale, "SuspectedTunnel", 0.65, {"wintun virtual adapter", "CGNAT range 100.64.0.0/10"}, true, "wintun",
      "Tailscale Inc.");

  Adapter tap = adapter("OpenVPN TAP-Windows6", "TAP-Windows Adapter V9", 47, 6, false);
  add(tap, "Other", 0.4, {"TAP virtual adapter", "disconnected"}, true, "tap0901", "TAP-Windows Provider V9");

  // Hyper-V, WSL, VMware, VirtualBox and container switches: up, on-link only.
  struct Switch {
    const char* name;
    const char* description;
    unsigned third;
  };
  const Switch switches[] = {
      {"vEthernet (Default Switch)", "Hyper-V Virtual Ethernet Adapter", 208},
      {"vEthernet (WSL (Hyper-V firewall))", "Hyper-V Virtual Ethernet Adapter #2", 224},
      {"VMware Network Adapter VMnet1", "VMware Virtual Ethernet Adapter for VMnet1", 121},
      {"VMware Network Adapter VMnet8", "VMware Virtual Ethernet Adapter for VMnet8", 142},
      {"VirtualBox Host-Only Network", "VirtualBox Host-Only Ethernet Adapter", 56},
  };
  // Runs on through the next three loops: 50 to 54 for the named switches, 55 to 72 for the NAT
  // switches and 73 to 82 for the adapters that are down. Restarting it in one of them would give
  // two adapters the same key.
  std::uint32_t index = 50;
  for (const Switch& sw : switches) {
    Adapter a = adapter(sw.name, sw.description, index++, 6, true);
    a.ipv4_addresses = {{quad(172, 17 + index % 10, sw.third, 1), 20}};
    a.ipv6_addresses = {{"fe80::" + std::to_string(index) + ":1", 64}};
    a.transmit_link_speed = 10000000000;
    a.ipv4_metric = 5000;
    add(a, "Other", 0.6, {"virtual switch", "no default route"}, true, "VMSMP", "Microsoft");
  }
  for (unsigned n = 0; n < 18; ++n) {
    Adapter a = adapter("vEthernet (nat-" + std::to_string(n) + ")", "Hyper-V Virtual Ethernet Adapter #" + std::to_string(n + 3),
                        index++, 6, true);
    a.ipv4_addresses = {{quad(172, 28, 16 * n, 1), 28}};
    a.transmit_link_speed = 10000000000;
    a.ipv4_metric = 5000;
    add(a, "Other", 0.6, {"container NAT switch"}, true, "VMSMP", "Microsoft");
  }
  // Adapters that are down: Bluetooth, Wi-Fi Direct, old VPN clients.
  const char* const down[] = {"Bluetooth Network Connection", "Local Area Connection* 1", "Local Area Connection* 2",
                              "Local Area Connection* 9",     "Ethernet 3",               "Ethernet 4 <USB dock>",
                              "ExpressVPN TAP Adapter",       "NordLynx",                 "ZeroTier One [8056c2e21c]",
                              "Npcap Loopback Adapter"};
  for (const char* name : down) {
    Adapter a = adapter(name, std::string(name) + " & co. driver", index++, 6, false);
    // One name holds angle brackets and each description an ampersand, so text with a meaning in
    // HTML reaches the facts through adapters too.
    add(a, "Other", 0.3, {"disconnected"}, true, "", "");
  }
  Adapter loopback = adapter("Loopback Pseudo-Interface 1", "Software Loopback Interface 1", 1, 24, true);
  loopback.ipv4_addresses = {{"127.0.0.1", 8}};
  loopback.ipv6_addresses = {{"::1", 128}};
  loopback.ipv4_metric = 75;
  add(loopback, "Other", 0.2, {"software loopback"}, true, "", "");
  return plans;
}

void add_routes(const std::vector<Adapter>& adapters, std::vector<RouteEntry>& routes) {
  auto v4 = [&](std::string destination, std::string hop, std::uint32_t if_index, std::uint32_t metric,
                std::uint8_t prefix) {
    routes.push_back(RouteEntry{std::move(destination), std::move(hop), if_index, metric, AddressFamily::IPv4, prefix});
  };
  auto v6 = [&](std::string destination, std::string hop, std::uint32_t if_index, std::uint32_t metric,
                std::uint8_t prefix) {
    routes.push_back(RouteEntry{std::move(destination), std::move(hop), if_index, metric, AddressFamily::IPv6, prefix});
  };
  // This must stay the first route: synthetic_host takes routes[0] as the IPv4 default of the
  // egress. The three defaults have route metric 0, so the interface metrics decide between them:
  // Meta totals 0, Ethernet 25 and Wi-Fi 40.
  v4("0.0.0.0", "0.0.0.0", kMeta, 0, 0);
  v4("0.0.0.0", "192.168.1.1", kEthernet, 0, 0);
  v4("0.0.0.0", "10.20.28.1", kWifi, 0, 0);
  v4("10.248.0.0", "10.20.28.1", kWifi, 0, 16);  // the campus, pushed by its DHCP
  v4("10.66.0.0", "0.0.0.0", kWireGuard, 0, 16);
  // The /14 spans 10.100 to 10.103, while the /16 above holds the 10.66 hosts that the socket
  // filler later connects to.
  v4("10.100.0.0", "0.0.0.0", kWireGuard, 0, 14);
  v4("100.64.0.0", "0.0.0.0", kTailscale, 0, 10);
  v4("100.100.100.100", "0.0.0.0", kTailscale, 0, 32);
  v4("198.18.0.0", "0.0.0.0", kMeta, 0, 15);
  for (const Adapter& a : adapters) {
    // An adapter that is down adds no routes, not even multicast ones.
    if (!a.oper_up) continue;
    for (const auto& [address, prefix] : a.ipv4_addresses) {
      // Each IPv4 address brings its own host route plus the multicast and broadcast routes, as on
      // Windows.
      v4(address, "0.0.0.0", a.if_index, 256, 32);
      v4("224.0.0.0", "0.0.0.0", a.if_index, 256, 4);
      v4("255.255.255.255", "0.0.0.0", a.if_index, 256, 32);
      // A /32 address has no wider network to add; its host route already covers it.
      if (prefix < 32) v4(address.substr(0, address.rfind('.')) + ".0", "0.0.0.0", a.if_index, 256, prefix);
    }
    for (const auto& [address, prefix] : a.ipv6_addresses) {
      v6(address, "::", a.if_index, 256, 128);
      // Cuts after the double colon: 240e:3a1:4c52:7e10::23 becomes 240e:3a1:4c52:7e10::. A /64
      // address must therefore be written with "::" right after its network part. The Ethernet's
      // second address has none, but it is a /128 and is skipped.
      if (prefix == 64) v6(address.substr(0, address.find("::") + 2), "::", a.if_index, 256, 64);
    }
    v6("ff00::", "::", a.if_index, 256, 8);
  }
  v6("::", "fe80::1", kEthernet, 0, 0);
  v6("2000::", "::", kMeta, 0, 3);  // the core's TUN takes IPv6 too, at a higher metric than the carrier
}

// ---- processes -----------------------------------------------------------

struct ProcessPlan {
  std::string name;  // without ".exe"
  std::string folder;
  unsigned count;
};

// 300 processes, as Task Manager shows them on a developer's workstation.
const ProcessPlan kProcesses[] = {
    {"svchost", "C:\\Windows\\System32", 72},
    {"chrome", "C:\\Program Files\\Google\\Chrome\\Application", 28},
    {"msedge", "C:\\Program Files (x86)\\Microsoft\\Edge\\Application", 18},
    {"firefox", "C:\\Program Files\\Mozilla Firefox", 8},
    {"Code", "C:\\Users\\dev\\AppData\\Local\\Programs\\Microsoft VS Code", 14},
    {"node", "C:\\Program Files\\nodejs", 10},
    {"ms-teams", "C:\\Program Files\\WindowsApps\\MSTeams_24335.208.3315.1951_x64__8wekyb3d8bbwe", 6},
    {"slack", "C:\\Users\\dev\\AppData\\Local\\slack\\app-4.41.105", 4},
    {"Discord", "C:\\Users\\dev\\AppData\\Local\\Discord\\app-1.0.9175", 5},
    {"WeChat", "C:\\Program Files\\Tencent\\WeChat", 3},
    {"QQ", "C:\\Program Files\\Tencent\\QQNT", 4},
    {"DingTalk", "C:\\Program Files (x86)\\DingDing\\main\\current", 4},
    {"Telegram", "C:\\Users\\dev\\AppData\\Roaming\\Telegram Desktop", 1},
    {"OneDrive", "C:\\Program Files\\Microsoft OneDrive", 1},
    {"steam", "C:\\Program Files (x86)\\Steam", 1},
    {"steamwebhelper", "C:\\Program Files (x86)\\Steam\\bin\\cef\\cef.win7x64", 6},
    {"Spotify", "C:\\Users\\dev\\AppData\\Roaming\\Spotify", 5},
    {"python", "C:\\Users\\dev\\AppData\\Local\\Programs\\Python\\Python312", 6},
    {"java", "C:\\Program Files\\Eclipse Adoptium\\jdk-21.0.5.11-hotspot\\bin", 4},
    {"idea64", "C:\\Program Files\\JetBrains\\IntelliJ IDEA 2024.3\\bin", 1},
    {"git", "C:\\Program Files\\Git\\mingw64\\bin", 3},
    {"ssh", "C:\\Windows\\System32\\OpenSSH", 3},
    {"postgres", "C:\\Program Files\\PostgreSQL\\16\\bin", 8},
    {"redis-server", "C:\\Program Files\\Redis", 1},
    {"com.docker.backend", "C:\\Program Files\\Docker\\Docker\\resources", 1},
    {"vmmem", "", 2},
    {"wslhost", "C:\\Program Files\\WSL", 2},
    {"RuntimeBroker", "C:\\Windows\\System32", 10},
    {"dllhost", "C:\\Windows\\System32", 5},
    {"conhost", "C:\\Windows\\System32", 10},
    {"powershell", "C:\\Windows\\System32\\WindowsPowerShell\\v1.0", 3},
    {"WindowsTerminal", "C:\\Program Files\\WindowsApps\\Microsoft.WindowsTerminal_1.21.3231.0_x64__8wekyb3d8bbwe", 1},
    {"OpenConsole", "C:\\Program Files\\WindowsApps\\Microsoft.WindowsTerminal_1.21.3231.0_x64__8wekyb3d8bbwe", 3},
    {"explorer", "C:\\Windows", 1},
    {"SearchHost", "C:\\Windows\\SystemApps\\MicrosoftWindows.Client.CBS_cw5n1h2txyewy", 1},
    {"lsass", "C:\\Windows\\System32", 1},
    {"services", "C:\\Windows\\System32", 1},
    {"wininit", "C:\\Windows\\System32", 1},
    {"spoolsv", "C:\\Windows\\System32", 1},
    {"MsMpEng", "C:\\ProgramData\\Microsoft\\Windows Defender\\Platform\\4.18.24090.11-0", 1},
    {"tailscaled", "C:\\Program Files\\Tailscale", 1},
    {"tailscale-ipn", "C:\\Program Files\\Tailscale", 1},
    {"wireguard", "C:\\Program Files\\WireGuard", 2},
    {"clash-verge", "C:\\Program Files\\Clash Verge", 1},
    {"verge-mihomo", "C:\\Program Files\\Clash Verge", 1},
    {"sing-box", "C:\\Tools\\sing-box-1.10.3-windows-amd64", 1},
    {"clash-win64", "C:\\Users\\dev\\AppData\\Local\\Programs\\Clash for Windows\\resources\\static\\files\\win\\x64", 1},
};

// One running instance of a plan. The name has no ".exe", and an empty path stands for a process
// without an image file, such as System.
struct Process {
  std::string name;
  std::string image_path;
  std::uint32_t pid;
};

// Yields the same 300 names and pids on each call. install_synthetic_host_system relies on that
// when it builds the list again to match facts made earlier.
std::vector<Process> process_list() {
  std::vector<Process> list;
  list.push_back(Process{"System", "", 4});
  // Pids grow by 4 to 28 a step and stay multiples of 4, as on Windows, so none repeats. From 1020
  // the step is 4 + 5 * 4 = 24, giving 1044, and then 8, giving 1052.
  std::uint32_t pid = 1020;
  for (const ProcessPlan& plan : kProcesses)
    for (unsigned n = 0; n < plan.count; ++n, pid += 4 + (pid % 7) * 4)
      list.push_back(Process{plan.name, plan.folder.empty() ? "" : plan.folder + "\\" + plan.name + ".exe", pid});
  // System and the 268 planned processes make 269, so 31 helpers fill the rest, named
  // svc-helper-269 to svc-helper-299.
  while (list.size() < 300) {
    const std::string name = "svc-helper-" + std::to_string(list.size());
    list.push_back(Process{name, "C:\\Program Files\\Vendor Tools\\" + name + ".exe", pid});
    pid += 8;
  }
  // Has no effect with the present plan. With a longer one it would cut from the end, where the
  // proxy cores stand, and lookups of a cut core would then fall back to System.
  list.resize(300);
  return list;
}

// Pids come in the order of the process list, not of the names given. The result is empty when no
// name matches, and callers that index it with a remainder of its size need at least one match.
std::vector<std::uint32_t> pids_named(const std::vector<Process>& list, std::initializer_list<std::string_view> names) {
  std::vector<std::uint32_t> pids;
  for (const Process& p : list)
    for (std::string_view name : names)
      if (p.name == name) pids.push_back(p.pid);
  return pids;
}

const Process& process_named(const std::vector<Process>& list, std::string_view name) {
  for (const Process& p : list)
    if (p.name == name) return p;
  // An unknown name gives the first process, System, instead of an error, so a misspelled service
  // would end up with pid 4. The reference points into the list, which must outlive it.
  return list.front();
}

// ---- the socket table ----------------------------------------------------

class SocketTable {
 public:
  explicit SocketTable(std::vector<TcpSocketEntry>& rows) : rows_(rows) {}

  std::uint16_t ephemeral() {
    const std::uint16_t port = next_;
    // The counter goes back to 49152 after 65535, so it stays in the dynamic port range and
    // repeats after 16384 ports. Scale 1 draws 3810 of them and sees no repeat; from scale 5 on,
    // numbers are used again.
    next_ = next_ == 65535 ? 49152 : static_cast<std::uint16_t>(next_ + 1);
    return port;
  }
  void add(std::string local, std::uint16_t local_port, std::string remote, std::uint16_t remote_port,
           std::uint32_t state, std::uint32_t pid) {
    // The entry's fields are ordered differently from the parameters: both addresses first, then
    // state and pid, then both ports.
    rows_.push_back(TcpSocketEntry{std::move(local), std::move(remote), state, pid, local_port, remote_port});
  }
  // A loopback connection: the client's row and the server's accepted row.
  void loopback_pair(std::uint32_t client, std::uint32_t server, std::uint16_t server_port) {
    // One port serves both rows, with the ends swapped, so the client's row and the server's row
    // can be matched to each other.
    const std::uint16_t port = ephemeral();
    add("127.0.0.1", port, "127.0.0.1", server_port, kTcpStateEstablished, client);
    add("127.0.0.1", server_port, "127.0.0.1", port, kTcpStateEstablished, server);
  }
  std::size_t size() const { return rows_.size(); }

 private:
  std::vector<TcpSocketEntry>& rows_;
  std::uint16_t next_ = 49152;
};

// A remote web address; spread over a few thousand hosts.
std::string web_address(std::size_t n) {
  // The four parts move at different rates, which spreads nearby numbers over unlike addresses.
  // For n = 15 they are entry 1 of the table, 1 + 10, 105 + 1 and 195 + 1, giving 120.11.106.196.
  static const unsigned kFirst[] = {110, 120, 142, 151, 157, 172, 183, 203, 220, 13, 20, 52, 104, 180};
  return quad(kFirst[n % 14], static_cast<unsigned>(n / 14 % 200 + 10), static_cast<unsigned>(n * 7 % 250 + 1),
              static_cast<unsigned>(n * 13 % 253 + 1));
}

std::string fake_ip(std::size_t n) {
  return quad(198, 18, static_cast<unsigned>(n / 250 % 250 + 1), static_cast<unsigned>(n % 250 + 2));
}

struct Node {
  std::string name;
  std::string server;
  std::uint16_t port;
};

// The second octet differs per core, so a remote address tells which core's node it is. Names are
// padded to two digits and each third node uses port 443: n = 0 is HK-01 on 443, n = 1 is JP-02 on
// 8389 and n = 9 is US-10 on 443.
std::vector<Node> remote_nodes(std::string_view prefix, unsigned count, unsigned second_octet) {
  std::vector<Node> nodes;
  static const char* const kRegions[] = {"HK", "JP", "SG", "US", "TW", "KR"};
  for (unsigned n = 0; n < count; ++n)
    nodes.push_back(Node{std::string(prefix) + kRegions[n % 6] + "-" + (n < 9 ? "0" : "") + std::to_string(n + 1),
                         quad(45, second_octet, 16 + n, 9), static_cast<std::uint16_t>(n % 3 == 0 ? 443 : 8388 + n)});
  return nodes;
}

// Builds one connection object as a core's controller API reports it. Ports are written as text,
// and a source port of 0 marks an entry for which the caller recorded no client port.
nlohmann::json connection_entry(std::size_t n, std::string_view network, std::string_view type, std::string source_ip,
                                std::uint16_t source_port, std::string destination, std::string host,
                                const Process& client, bool process_name_key, nlohmann::json chains,
                                std::string_view rule, std::string_view payload) {
  nlohmann::json metadata = {{"network", network},
                             {"type", type},
                             {"sourceIP", std::move(source_ip)},
                             {"destinationIP", std::move(destination)},
                             {"sourcePort", std::to_string(source_port)},
                             {"destinationPort", network == "udp" ? "443" : "443"},
                             {"host", std::move(host)},
                             {"dnsMode", "fake-ip"},
                             {"processPath", client.image_path}};
  // sing-box entries use "processName" and those of the two Clash cores "process", so a reader of
  // the facts meets both keys.
  metadata[process_name_key ? "processName" : "process"] = client.name + ".exe";
  char id[48];
  // The last group is the plain number in hexadecimal, which alone keeps ids distinct within a
  // core; the first is a multiplied and reduced form of it, for variety.
  std::snprintf(id, sizeof id, "%08zx-4a1b-4c2d-9e3f-%012zx", n * 2654435761u % 0xFFFFFFFFu, n);
  // Start times run from 07:00 to 07:04, all before the report time of 07:05:09 set in
  // synthetic_host. The byte counts wrap at 97 and 389, so some entries have a zero in one
  // direction.
  return nlohmann::json{{"id", id},
                        {"metadata", std::move(metadata)},
                        {"upload", 1024 * (n % 97)},
                        {"download", 8192 * (n % 389)},
                        {"start", "2025-02-03T07:0" + std::to_string(n % 5) + ":11.482+08:00"},
                        {"chains", std::move(chains)},
                        {"rule", rule},
                        {"rulePayload", payload}};
}

const char* const kHosts[] = {"www.google.com", "github.com",         "api.openai.com", "www.youtube.com",
                              "www.bilibili.com", "update.code.visualstudio.com", "registry.npmjs.org", "t.me",
                              "www.baidu.com",  "slack.com",          "discord.com",    "open.spotify.com"};

}  // namespace

// The scale multiplies the connection entries, the socket rows and the activity counts of the
// proxy listeners; adapters, processes and listeners stay the same. Scale 1 gives 2000 entries
// over the three cores and 5000 TCP rows.
Facts synthetic_host(std::size_t scale) {
  Facts facts;
  facts.host_name = "DEV-WS-07";
  facts.os_name = "Microsoft Windows 11 Pro 23H2 (build 22631)";
  facts.generated_at = "2025-02-03 07:05:09";

  for (AdapterPlan& plan : adapter_plans()) {
    // The map takes a copy before the vector takes the original, and the index is read before the
    // adapter is moved away. Another order would store emptied objects.
    facts.adapter_assessments_by_if_index[plan.adapter.if_index] = plan.assessment;
    facts.adapter_assessments.push_back(std::move(plan.assessment));
    facts.adapters.push_back(std::move(plan.adapter));
  }
  // From here on the order is fixed: routes and local addresses are worked out from the adapters,
  // which must be complete by now.
  add_routes(facts.adapters, facts.routes);
  facts.local_addresses_normalized = local_addresses_of(facts.adapters);
  facts.local_addresses_raw = local_names_of(facts.host_name);

  const std::vector<Process> processes = process_list();
  // Image paths are left empty in these entries; the full ones are placed in the fake system by
  // install_synthetic_host_system.
  for (const Process& p : processes) facts.processes_by_pid[p.pid] = ProcessEntry{p.name, "", "", p.pid};
  for (const Process& p : processes)
    if (p.name == "clash-verge" || p.name == "verge-mihomo" || p.name == "sing-box" || p.name == "clash-win64" ||
        p.name == "tailscaled" || p.name == "wireguard")
      facts.proxy_processes.push_back(ProcessEntry{p.name, "", "", p.pid});

  // The three references point into the process list, which is const and so never moves its
  // elements.
  const Process& mihomo = process_named(processes, "verge-mihomo");
  const Process& singbox = process_named(processes, "sing-box");
  const Process& clash = process_named(processes, "clash-win64");
  // Some texts repeat these ports as literals: the WinHTTP text has 7897, and the environment set
  // in install_synthetic_host_system has 7890 and 2080. A change here has to be made there too.
  const std::uint16_t kMihomoMixed = 7897, kMihomoApi = 9097, kSingMixed = 2080, kSingApi = 9090, kClashMixed = 7890,
                      kClashApi = 53981;

  // Listening sockets: the system's, the services', the cores' and the
  // developer's tools'.
  auto listen = [&](std::string address, std::uint16_t port, std::uint32_t pid) {
    facts.tcp_listeners.push_back(TcpSocketEntry{std::move(address), address.find(':') != std::string::npos ? "::" : "0.0.0.0",
                                                 kTcpStateListen, pid, port, 0});
  };
  // The loop below gives a port to each of the first 24 entries, so the plan needs at least that
  // many svchost processes; it has 72.
  const std::vector<std::uint32_t> svchosts = pids_named(processes, {"svchost"});
  listen("0.0.0.0", 445, 4);
  listen("::", 445, 4);
  listen(kEthernetV4, 139, 4);
  listen(kWifiV4, 139, 4);
  listen("0.0.0.0", 5357, 4);
  listen("::", 5357, 4);
  for (std::size_t n = 0; n < 24; ++n) {
    static const std::uint16_t kPorts[] = {135, 5040, 7680, 49664, 49665, 49666, 49667, 49668, 49669, 3389, 5985, 2869};
    // The twelve ports are used twice, the second time raised by 7: 135 returns as 142 and 49664
    // as 49671. That gives 24 different ports, each listening on both families.
    listen("0.0.0.0", kPorts[n % 12] + static_cast<std::uint16_t>(n / 12 * 7), svchosts[n]);
    listen("::", kPorts[n % 12] + static_cast<std::uint16_t>(n / 12 * 7), svchosts[n]);
  }
  listen("127.0.0.1", kMihomoMixed, mihomo.pid);
  listen("127.0.0.1", kMihomoApi, mihomo.pid);
  listen("127.0.0.1", kSingMixed, singbox.pid);
  listen("127.0.0.1", kSingApi, singbox.pid);
  listen("127.0.0.1", kClashMixed, clash.pid);
  // This core also listens on the IPv6 loopback, because each seventh of its connections is made
  // over ::1 further down.
  listen("::1", kClashMixed, clash.pid);
  listen("127.0.0.1", kClashApi, clash.pid);
  struct Service {
    const char* name;
    const char* address;
    std::uint16_t port;
  };
  const Service services[] = {
      {"postgres", "0.0.0.0", 5432},     {"postgres", "::", 5432},         {"redis-server", "127.0.0.1", 6379},
      {"node", "127.0.0.1", 3000},       {"node", "::1", 5173},            {"node", "0.0.0.0", 8080},
      {"python", "127.0.0.1", 8888},     {"python", "127.0.0.1", 8000},    {"java", "0.0.0.0", 8081},
      {"idea64", "127.0.0.1", 63342},    {"steam", "0.0.0.0", 27036},      {"steam", "127.0.0.1", 27060},
      {"Spotify", "0.0.0.0", 57621},     {"Spotify", "127.0.0.1", 4381},   {"com.docker.backend", "127.0.0.1", 2375},
      {"tailscaled", kTailscaleV4, 41641}, {"wslhost", "127.0.0.1", 52424}, {"OneDrive", "127.0.0.1", 42050},
      {"WeChat", "127.0.0.1", 14013},    {"DingTalk", "127.0.0.1", 13010}, {"clash-verge", "127.0.0.1", 33331},
  };
  // A service belongs to the first process of its name, so the two postgres rows share one pid.
  // The filler loop finds postgres and redis the same way, which ties its rows to these listeners.
  for (const Service& s : services) listen(s.address, s.port, process_named(processes, s.name).pid);
  // Every fourth other process (Electron helpers, agents) holds a loopback port.
  for (std::size_t i = 0; i < processes.size(); i += 4)
    if (processes[i].name != "svchost" && processes[i].pid != mihomo.pid && processes[i].pid != singbox.pid &&
        processes[i].pid != clash.pid)
      listen(i % 8 == 0 ? "127.0.0.1" : "0.0.0.0", static_cast<std::uint16_t>(50100 + i * 3), processes[i].pid);

  // UDP bindings.
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const Process& p = processes[i];
    if (p.name == "svchost") {
      static const std::uint16_t kPorts[] = {123, 500, 4500, 1900, 3702, 5050, 5353, 5355};
      // The 72 svchost processes stand next to each other in the list, so the remainder of 8 gives
      // each port to nine of them, and each holds it on both families.
      facts.udp_sockets.push_back(UdpSocketEntry{"0.0.0.0", p.pid, kPorts[i % 8]});
      facts.udp_sockets.push_back(UdpSocketEntry{"::", p.pid, kPorts[i % 8]});
    } else if (p.name == "chrome" || p.name == "msedge") {
      // Browsers share the mDNS port, so one port is held by 46 processes here, besides the
      // svchost rows.
      facts.udp_sockets.push_back(UdpSocketEntry{"0.0.0.0", p.pid, 5353});
      facts.udp_sockets.push_back(UdpSocketEntry{"::", p.pid, 5353});
    } else if (i % 3 == 0) {
      facts.udp_sockets.push_back(UdpSocketEntry{"0.0.0.0", p.pid, static_cast<std::uint16_t>(60000 + i)});
    }
  }
  // The cores' own bindings must be in place before the core lambda runs, since it picks them out
  // of this list by pid.
  facts.udp_sockets.push_back(UdpSocketEntry{"127.0.0.1", mihomo.pid, kMihomoMixed});
  facts.udp_sockets.push_back(UdpSocketEntry{kMetaV4, mihomo.pid, 53});
  facts.udp_sockets.push_back(UdpSocketEntry{"127.0.0.1", singbox.pid, kSingMixed});
  facts.udp_sockets.push_back(UdpSocketEntry{"127.0.0.1", clash.pid, kClashMixed});

  // Who talks through what.
  const std::vector<std::uint32_t> browsers = pids_named(processes, {"chrome", "msedge", "firefox"});
  // 125 processes in list order. Taking them by remainder gives work to each one before the first
  // is used again.
  const std::vector<std::uint32_t> apps =
      pids_named(processes, {"chrome", "msedge", "firefox", "Code", "node", "ms-teams", "slack", "Discord", "WeChat", "QQ",
                             "DingTalk", "OneDrive", "steamwebhelper", "Spotify", "python", "git"});
  const std::vector<std::uint32_t> sing_clients = pids_named(processes, {"Telegram", "git", "python", "Code", "node"});
  const std::vector<std::uint32_t> clash_clients = pids_named(processes, {"idea64", "java", "steam", "ssh"});
  // The reference return type is spelled out because a lambda would otherwise return a copy. An
  // unknown pid gives the first process, System.
  auto process_of = [&](std::uint32_t pid) -> const Process& {
    for (const Process& p : processes)
      if (p.pid == pid) return p;
    return processes.front();
  };

  const std::vector<Node> mihomo_nodes = remote_nodes("", 24, 32);
  const std::vector<Node> sing_nodes = remote_nodes("sb-", 8, 61);
  const std::vector<Node> clash_nodes = remote_nodes("机场 ", 12, 77);

  // Rows go into the facts at once; the JSON entries are gathered per core and handed over only
  // when the core records are built.
  SocketTable table(facts.tcp_connections);
  std::vector<nlohmann::json> mihomo_connections, sing_connections, clash_connections;

  // The mihomo core (Clash Verge): TUN and the system proxy; chains some
  // rules through sing-box and Clash for Windows.
  for (std::size_t n = 0; n < 1000 * scale; ++n) {
    // A quarter of the entries are UDP. They get no row in the TCP table, and their source port
    // stays 0.
    const bool udp = n % 4 == 3;
    // Six in ten connections enter through the tunnel and the rest through the system proxy.
    // sing-box itself is the client in each fiftieth case, since n % 25 == 7 meets the tunnel only
    // for 32, 82, 132 and so on.
    const bool via_tun = n % 10 < 6;
    // sing-box sends its direct traffic without binding an interface, so
    // mihomo's TUN captures it too.
    const std::uint32_t client =
        via_tun ? (n % 25 == 7 ? singbox.pid : apps[n % apps.size()]) : browsers[n % browsers.size()];
    const Process& app = process_of(client);
    const std::string host = kHosts[n % 12];
    nlohmann::json chains;
    std::string_view rule, payload;
    const Node& node = mihomo_nodes[n % mihomo_nodes.size()];
    // In each twenty, one connection goes to sing-box, one to Clash for Windows, and six each go
    // direct, through two chain links and through three. Neither 0 nor 10 falls on a UDP entry, so
    // a chained connection has sockets to show.
    std::size_t kind = n % 20;
    if (kind == 0) {
      // Chains start at the outbound that is really used. "to-singbox" must match the name of a
      // configured proxy set further down, which supplies the address and port of the next core.
      chains = {"to-singbox", "Chain"}, rule = "RULE-SET", payload = "telegram";
    } else if (kind == 10) {
      chains = {"to-cfw", "Chain"}, rule = "PROCESS-NAME", payload = "idea64.exe";
    } else if (kind % 3 == 0) {
      chains = {"DIRECT"}, rule = "GEOIP", payload = "CN";
    } else if (kind % 3 == 1) {
      // The payload only views the host text. That is fine because the host lives until the end of
      // this pass and the entry is built from a copy.
      chains = {node.name, "Proxy"}, rule = "DOMAIN-SUFFIX", payload = host;
    } else {
      chains = {node.name, "Auto", "Proxy"}, rule = "MATCH", payload = "";
    }
    // Tunnel clients see a fake address; proxy clients get a real-looking one, although their
    // socket only reaches the loopback port.
    const std::string destination = via_tun ? fake_ip(n) : web_address(n);
    std::uint16_t client_port = 0;
    if (!udp) {
      // The application's end.
      client_port = table.ephemeral();
      if (via_tun) {
        table.add(kMetaV4, client_port, destination, 443, kTcpStateEstablished, client);
      } else {
        table.add("127.0.0.1", client_port, "127.0.0.1", kMihomoMixed, kTcpStateEstablished, client);
        table.add("127.0.0.1", kMihomoMixed, "127.0.0.1", client_port, kTcpStateEstablished, mihomo.pid);
      }
      // The core's own end.
      if (kind == 0) {
        // These pairs are the mihomo side of the chain. There are 50 per 1000 entries, and the
        // sing-box loop below makes 50 entries with mihomo as client for each scale step.
        table.loopback_pair(mihomo.pid, singbox.pid, kSingMixed);
      } else if (kind == 10) {
        table.loopback_pair(mihomo.pid, clash.pid, kClashMixed);
      } else if (chains.size() == 1) {
        // A chain of one element is a direct connection and leaves for a web address; longer ones
        // leave for the node's server and port. The size can be tested here because the chain is
        // moved away only when the entry is built.
        table.add(kEthernetV4, table.ephemeral(), web_address(n + 5), 443, kTcpStateEstablished, mihomo.pid);
      } else {
        table.add(kEthernetV4, table.ephemeral(), node.server, node.port, kTcpStateEstablished, mihomo.pid);
      }
    }
    mihomo_connections.push_back(connection_entry(n, udp ? "udp" : "tcp", via_tun ? "Tun" : "HTTP Connect",
                                                  via_tun ? kMetaV4 : "127.0.0.1", client_port, destination, host, app,
                                                  false, std::move(chains), rule, payload));
  }

  // sing-box: its mixed inbound serves a few tools and mihomo's chain.
  for (std::size_t n = 0; n < 600 * scale; ++n) {
    const bool udp = n % 4 == 1;
    // Connections from mihomo add no client rows below, because the mihomo loop has already
    // written both ends; a second pair would count them twice. Their entries keep source port 0.
    const bool from_mihomo = n % 12 == 0;
    const Process& app = from_mihomo ? mihomo : process_of(sing_clients[n % sing_clients.size()]);
    const Node& node = sing_nodes[n % sing_nodes.size()];
    const bool direct = n % 5 == 2;
    nlohmann::json chains = direct ? nlohmann::json{"direct"} : nlohmann::json{node.name, "select"};
    const std::string_view rule = direct ? "rule_set=[geosite-cn geoip-cn] => route(direct)"
                                         : "rule_set=[geosite-geolocation-!cn] => route(select)";
    std::uint16_t client_port = 0;
    if (!udp) {
      if (!from_mihomo) {
        client_port = table.ephemeral();
        table.add("127.0.0.1", client_port, "127.0.0.1", kSingMixed, kTcpStateEstablished, app.pid);
        table.add("127.0.0.1", kSingMixed, "127.0.0.1", client_port, kTcpStateEstablished, singbox.pid);
      }
      if (direct) {
        // Direct traffic leaves from the tunnel address to a fake one, since mihomo's TUN captures
        // it; traffic to a node leaves over the Ethernet. The offset of 20000 keeps these fake
        // addresses apart from those of the mihomo loop at small scales.
        table.add(kMetaV4, table.ephemeral(), fake_ip(n + 20000), 443, kTcpStateEstablished, singbox.pid);
      } else {
        table.add(kEthernetV4, table.ephemeral(), node.server, node.port, kTcpStateEstablished, singbox.pid);
      }
    }
    // The numbers start at 50000 here and at 90000 for Clash for Windows, so at scale 1 no id
    // repeats between cores.
    sing_connections.push_back(connection_entry(n + 50000, udp ? "udp" : "tcp", "mixed", "127.0.0.1", client_port,
                                                web_address(n + 900), kHosts[(n + 3) % 12], app, true,
                                                std::move(chains), rule, ""));
  }

  // Clash for Windows: the JetBrains tools, Steam and ssh are set to it.
  for (std::size_t n = 0; n < 400 * scale; ++n) {
    const bool udp = n % 4 == 2;
    const bool from_mihomo = n % 10 == 0;
    const Process& app = from_mihomo ? mihomo : process_of(clash_clients[n % clash_clients.size()]);
    const Node& node = clash_nodes[n % clash_nodes.size()];
    const bool direct = n % 3 == 1;
    nlohmann::json chains = direct ? nlohmann::json{"DIRECT"} : nlohmann::json{node.name, "节点选择"};
    std::uint16_t client_port = 0;
    if (!udp) {
      if (!from_mihomo) {
        client_port = table.ephemeral();
        const bool v6 = n % 7 == 0;
        // Both ends use the same loopback family, matching one of the two listeners this core has
        // on its port.
        table.add(v6 ? "::1" : "127.0.0.1", client_port, v6 ? "::1" : "127.0.0.1", kClashMixed, kTcpStateEstablished,
                  app.pid);
        table.add(v6 ? "::1" : "127.0.0.1", kClashMixed, v6 ? "::1" : "127.0.0.1", client_port, kTcpStateEstablished,
                  clash.pid);
      }
      // For a direct connection the row goes to the same address as the JSON entry below, so the
      // two agree on the destination.
      table.add(kEthernetV4, table.ephemeral(), direct ? web_address(n + 3000) : node.server, direct ? 443 : node.port,
                kTcpStateEstablished, clash.pid);
    }
    clash_connections.push_back(connection_entry(n + 90000, udp ? "udp" : "tcp", "HTTP Connect", "127.0.0.1", client_port,
                                                 web_address(n + 3000), kHosts[(n + 7) % 12], app, false,
                                                 std::move(chains), direct ? "GeoIP" : "RuleSet",
                                                 direct ? "CN" : "proxy"));
  }

  // Everything else the applications hold: IPv6 straight out (the TUN is
  // IPv4 only), the corporate VPN, Tailscale, local services, and rows in
  // passing states.
  const std::vector<std::uint32_t> locals = pids_named(processes, {"Code", "node", "python", "java", "idea64"});
  const std::uint32_t postgres = process_named(processes, "postgres").pid;
  const std::uint32_t redis = process_named(processes, "redis-server").pid;
  // The three loops above leave 4010 rows per scale step, so 990 are still to come. Sixteen passes
  // add 18 rows, because two of the cases write a pair.
  for (std::size_t n = 0; table.size() < 5000 * scale; ++n) {
    const std::uint32_t pid = apps[n % apps.size()];
    switch (n % 16) {
      case 0: case 1: case 2: case 3:
        table.add(kEthernetV6, table.ephemeral(), "2408:8756:c52:" + std::to_string(n % 90 + 10) + "::" + std::to_string(n % 200 + 1),
                  443, kTcpStateEstablished, pid);
        break;
      case 4: case 5:
        table.add(kWireGuardV4, table.ephemeral(), quad(10, 66, static_cast<unsigned>(n % 40), static_cast<unsigned>(n % 200 + 10)),
                  n % 3 ? 443 : 22, kTcpStateEstablished, pid);
        break;
      case 6:
        table.add(kTailscaleV4, table.ephemeral(), quad(100, 88, static_cast<unsigned>(n % 30), static_cast<unsigned>(n % 250 + 1)),
                  22, kTcpStateEstablished, process_named(processes, "ssh").pid);
        break;
      case 7:
        table.loopback_pair(locals[n % locals.size()], postgres, 5432);
        break;
      case 8:
        table.loopback_pair(locals[n % locals.size()], redis, 6379);
        break;
      case 9: case 10: case 11:
        // Closed connections waiting out their time have pid 0, as Windows lists them, so they
        // can't be traced to a process.
        table.add(kMetaV4, table.ephemeral(), fake_ip(n + 40000), 443, kStateTimeWait, 0);
        break;
      case 12: case 13:
        table.add(kEthernetV4, table.ephemeral(), web_address(n + 7000), 443, kStateTimeWait, 0);
        break;
      case 14:
        table.add(kMetaV4, table.ephemeral(), fake_ip(n + 60000), 443, kStateCloseWait, pid);
        break;
      default:
        table.add(kMetaV4, table.ephemeral(), fake_ip(n + 80000), 443, kStateSynSent, pid);
        break;
    }
  }
  // The mark is met exactly with the present counts. As a loopback pair adds two rows at once,
  // other counts could end one past it; this keeps the size fixed.
  facts.tcp_connections.resize(5000 * scale);

  // Proxy settings: Clash Verge set the system proxy.
  facts.proxy.proxy_enable = true;
  // The address is put together from the same constant as the core's listener, and the endpoint
  // and owner below repeat it, so the setting leads to mihomo by port as well as by pid.
  facts.proxy.system_proxy_active = true;
  facts.proxy.proxy_server = "127.0.0.1:" + std::to_string(kMihomoMixed);
  facts.proxy.proxy_override =
      "localhost;127.*;192.168.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;"
      "172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;<local>";
  // WinHTTP imported from the system setting; the developer's shell sends
  // git and npm through Clash for Windows and sing-box (environment, below).
  facts.proxy.winhttp_text =
      "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Proxy Server(s) :  127.0.0.1:7897\r\n"
      "    Bypass List     :  localhost;127.*;192.168.*;10.*;<local>\r\n\r\n";
  facts.proxy.endpoints = {SystemProxyEndpoint{facts.proxy.proxy_server, kMihomoMixed, true}};
  facts.proxy.owner_name = mihomo.name;
  facts.proxy.owner_pid = std::to_string(mihomo.pid);

  // The egress: the core's TUN holds the IPv4 default route, the Ethernet
  // carries IPv6.
  const Adapter* meta = nullptr;
  // The pointer is used unchecked below, so Meta must be among the adapters. It points into the
  // vector, which must not grow before the last use.
  for (const Adapter& a : facts.adapters)
    if (a.if_index == kMeta) meta = &a;
  facts.egress.best_route_v4 = BestRoute{"0.0.0.0", kMetaV4, kMeta, AddressFamily::IPv4};
  facts.egress.best_route_v6 = BestRoute{"fe80::1", kEthernetV6, kEthernet, AddressFamily::IPv6};
  facts.egress.egress_if_index = kMeta;
  facts.egress.adapter_name = meta->friendly_name;
  facts.egress.ipv4_adapter_name = meta->friendly_name;
  facts.egress.ipv4_source = kMetaV4;
  facts.egress.ipv6_adapter_name = "Ethernet";
  facts.egress.ipv6_source = kEthernetV6;
  facts.egress.adapter_ipv4_cidr = std::string(kMetaV4) + "/30";
  // The egress holds its own copies of the adapter, its assessment and the default route, so later
  // changes to the lists do not reach it.
  facts.egress.adapter = *meta;
  facts.egress.assessment = facts.adapter_assessments_by_if_index[kMeta];
  facts.egress.default_route_v4 = facts.routes[0];
  facts.egress.ipv6_gateway = "fe80::1";
  facts.egress.tunnel_like = true;
  facts.egress.internet_reachable_v4 = true;
  facts.egress.internet_reachable_v6 = true;

  // The cores as discovery left them.
  auto core = [&](const Process& p, std::uint16_t api, std::vector<nlohmann::json> connections) {
    CoreInfo info;
    info.name = p.name;
    info.image_path = p.image_path;
    info.pid = p.pid;
    info.is_mihomo = p.name == "verge-mihomo";
    info.api_ok = true;
    info.api_endpoint = "http://127.0.0.1:" + std::to_string(api);
    info.connections = std::move(connections);
    info.find_process_mode = info.is_mihomo ? "strict" : "";
    info.tun_stack = info.is_mihomo ? "mixed" : "";
    // For the other two cores the configuration is placed beside the program: everything from the
    // last backslash on is replaced, giving C:\Tools\sing-box-1.10.3-windows-amd64\config.yaml for
    // sing-box.
    info.config_path = info.is_mihomo ? "C:\\Users\\dev\\AppData\\Roaming\\io.github.clash-verge-rev.clash-verge-rev\\clash-verge.yaml"
                                      : p.image_path.substr(0, p.image_path.rfind('\\')) + "\\config.yaml";
    info.process.name = p.name;
    info.process.image_path = p.image_path;
    info.process.pid = p.pid;
    for (const TcpSocketEntry& l : facts.tcp_listeners)
      if (l.pid == p.pid) info.process.listeners.push_back(l);
    for (const UdpSocketEntry& u : facts.udp_sockets)
      if (u.pid == p.pid) info.process.udp_sockets.push_back(u);
    return info;
  };
  facts.core_infos.push_back(core(mihomo, kMihomoApi, std::move(mihomo_connections)));
  // These names close the link from mihomo's chains to the other cores' ports. One server is
  // written as an address and the other as "localhost", so matching them to a listener has to cope
  // with both.
  facts.core_infos.back().proxies = {ConfiguredProxy{"to-singbox", "socks5", "127.0.0.1", kSingMixed},
                                     ConfiguredProxy{"to-cfw", "http", "localhost", kClashMixed}};
  facts.core_infos.push_back(core(singbox, kSingApi, std::move(sing_connections)));
  facts.core_infos.push_back(core(clash, kClashApi, std::move(clash_connections)));
  // Stores positions, not pointers, once all three cores are in the list.
  for (std::size_t i = 0; i < facts.core_infos.size(); ++i) facts.core_index_by_pid[facts.core_infos[i].pid] = i;

  // Listener scoring as the collector leaves it: the cores' inbounds are
  // candidates with protocol evidence, the rest inventory or worth a look.
  std::unordered_map<std::uint32_t, ProcessRollup> rollups;
  // The hash map has no defined order, so the pids are kept in the order of their first listener;
  // the rollups come out in that order each time.
  std::vector<std::uint32_t> rollup_order;
  for (const TcpSocketEntry& l : facts.tcp_listeners) {
    ListenerAssessment a;
    a.host = l.local_address;
    a.port = l.local_port;
    a.endpoint = format_host_port(l.local_address, l.local_port);
    a.pid = l.pid;
    a.name = facts.processes_by_pid[l.pid].name;
    const bool core_inbound = l.local_port == kMihomoMixed || l.local_port == kSingMixed || l.local_port == kClashMixed;
    const bool controller = l.local_port == kMihomoApi || l.local_port == kSingApi || l.local_port == kClashApi;
    if (core_inbound) {
      a.level = "candidate";
      a.candidate = true;
      a.score = 9.5;
      a.reasons = "known proxy tool + common proxy port + SOCKS5 + HTTP CONNECT / established + live local clients";
      a.live_local_clients = 300 * scale;
      a.remote_established = 500 * scale;
    } else if (controller) {
      a.level = "investigate";
      a.score = 4;
      a.reasons = "known proxy tool + controller port";
    } else {
      a.level = "inventory";
      a.score = l.local_address == "127.0.0.1" ? 1.5 : 0.5;
      a.reasons = l.local_address == "127.0.0.1" ? "loopback listener" : "wildcard listener";
      a.common_app = true;
    }
    facts.listener_assessments.push_back(a);
    if (a.candidate) facts.candidate_listeners.push_back(a);
    if (core_inbound) facts.protocol_listeners.push_back(a);
    // The first listener of a pid creates the rollup and sets its name, level and evidence; later
    // ones add to the counts and raise the maxima. Clash for Windows ends with three listeners,
    // two candidates and a top score of 9.5.
    auto [it, inserted] = rollups.try_emplace(a.pid);
    ProcessRollup& r = it->second;
    if (inserted) {
      rollup_order.push_back(a.pid);
      r.name = a.name;
      r.pid = a.pid;
      r.level = a.level;
      r.evidence = a.reasons;
      r.common_app = a.common_app;
    }
    ++r.listener_count;
    // All three steps belong to the condition. A candidate takes over level and evidence even when
    // another listener came first, while a lesser one never lowers them.
    if (a.candidate) ++r.candidate_count, r.level = "candidate", r.evidence = a.reasons;
    if (core_inbound) ++r.protocol_count;
    if (a.score > r.max_score) r.max_score = a.score;
    r.max_live_local = std::max(r.max_live_local, a.live_local_clients);
    r.max_remote_established = std::max(r.max_remote_established, a.remote_established);
  }
  // Three processes become candidates, one for each core, which is the number given in the
  // interception reasons further down.
  for (std::uint32_t pid : rollup_order) {
    facts.process_rollups.push_back(rollups[pid]);
    if (rollups[pid].level == "candidate") {
      facts.candidate_processes.push_back(rollups[pid]);
      facts.candidate_listener_pids.push_back(pid);
      facts.protocol_listener_pids.push_back(pid);
    }
  }
  // A second pass over the cores, because the assessments were only made after the core records.
  for (CoreInfo& info : facts.core_infos)
    for (const ListenerAssessment& a : facts.listener_assessments)
      if (a.pid == info.pid) info.assessments.push_back(a);

  facts.driver_hits = {ServiceEntry{"wintun", "Wintun Userspace Tunnel", "Running", "\\SystemRoot\\System32\\drivers\\wintun.sys"},
                       ServiceEntry{"WireGuard", "WireGuard Tunnel Driver", "Running",
                                    "\\SystemRoot\\System32\\drivers\\wireguard.sys"}};
  facts.service_hits = {
      ServiceEntry{"Tailscale", "Tailscale", "Running", "\"C:\\Program Files\\Tailscale\\tailscaled.exe\""},
      ServiceEntry{"WireGuardTunnel$corp", "WireGuard Tunnel: corp", "Running",
                   "\"C:\\Program Files\\WireGuard\\wireguard.exe\" /tunnelservice \"C:\\Program Files\\WireGuard\\Data\\Configurations\\corp.conf.dpapi\""},
      ServiceEntry{"clash_verge_service", "Clash Verge Service", "Running",
                   "\"C:\\Program Files\\Clash Verge\\resources\\clash-verge-service.exe\""}};
  facts.route_source = RouteSourceCheck{"1.1.1.1:443", kMetaV4, kMeta, kMeta, true, false};
  // The verdict is written out, not computed, so its reasons must be kept in step with the facts
  // above by hand.
  facts.interception.score = 11.5;
  facts.interception.level = "VISIBLE-TUNNEL";
  facts.interception.confidence = 0.98;
  facts.interception.reasons = {"egress adapter Meta is a Tunnel (1.0)", "fake-IP 198.18.0.1 on egress adapter",
                                "3 proxy-protocol listener processes", "interception drivers/services present"};

  // Carriers, gateways and the campus.
  auto candidate = [&](std::uint32_t if_index, std::string gateway, std::uint32_t route_metric, AddressFamily family) {
    for (const Adapter& a : facts.adapters) {
      if (a.if_index != if_index) continue;
      PhysicalCandidate c;
      c.friendly_name = a.friendly_name;
      c.description = a.description;
      c.media = a.if_type == 71 ? "Wireless" : "Ethernet";
      c.link_speed = a.if_type == 71 ? "1.2 Gbps" : "1 Gbps";
      c.addresses = family == AddressFamily::IPv4 ? a.ipv4_addresses.front().first : "";
      // Moving inside the loop is fine, as the function returns in the same pass.
      c.gateway = std::move(gateway);
      c.if_index = if_index;
      c.interface_metric = family == AddressFamily::IPv4 ? a.ipv4_metric : a.ipv6_metric;
      c.route_metric = route_metric;
      c.total_metric = c.interface_metric + route_metric;
      c.family = family;
      return c;
    }
    return PhysicalCandidate{};
  };
  facts.physical_candidates_v4 = {candidate(kEthernet, "192.168.1.1", 0, AddressFamily::IPv4),
                                  candidate(kWifi, "10.20.28.1", 0, AddressFamily::IPv4)};
  facts.physical_candidates_v6 = {candidate(kEthernet, "fe80::1", 0, AddressFamily::IPv6)};
  // The combined list holds the two IPv4 candidates first and the IPv6 one last.
  facts.physical_candidates = facts.physical_candidates_v4;
  facts.physical_candidates.push_back(facts.physical_candidates_v6.front());
  facts.primary_physical_gateway = "192.168.1.1";
  facts.lan_gateway = "192.168.1.1";
  facts.gateway_probes = {GatewayProbe{"192.168.1.1", "IPv4", "OK", kEthernet},
                          GatewayProbe{"10.20.28.1", "IPv4", "OK", kWifi},
                          GatewayProbe{"fe80::1", "IPv6", "OK", kEthernet}};

  CampusFacts& campus = facts.campus;
  campus.portal_title = "校园网认证 & 登录";
  campus.user_name = "2021213456";
  // The portal reports the Wi-Fi address, and the raw text below repeats it as a literal. The
  // campus hosts are routed over "Wi-Fi" too, which has to match that adapter's name.
  campus.online_ip = kWifiV4;
  campus.sum_bytes = "48213457920";
  campus.sum_seconds = "1296000";
  campus.user_info_text = "{\"user_name\":\"2021213456\",\"online_ip\":\"10.20.30.40\"}";
  campus.online = true;
  campus.api_title = "MsgApi";
  for (std::string_view resolver : {probe_targets::kCampusResolver1, probe_targets::kCampusResolver2})
    campus.dns[std::string(resolver)] = CampusDnsAnswer{"110.242.68.66", "direct", true};
  for (std::string_view host : {probe_targets::kCampusPortal, probe_targets::kCampusApi, probe_targets::kCampusResolver1,
                                probe_targets::kCampusResolver2}) {
    campus.reachable[std::string(host)] = true;
    campus.route_adapters[std::string(host)] = "Wi-Fi";
  }
  campus.portal_elapsed_ms = 38;
  campus.api_http_elapsed_ms = 12;
  campus.api_elapsed_ms = 12;
  campus.api_status = 200;
  campus.portal_ok = true;
  campus.api_ok = true;
  campus.api_reachable = true;
  return facts;
}

// Expects facts from synthetic_host. The reset comes first because it would wipe what is set after
// it, and it drops anything an earlier benchmark left behind.
void install_synthetic_host_system(const Facts& facts) {
  fake::reset();
  fake::WinState& state = fake::state();
  state.adapters = facts.adapters;
  state.routes = facts.routes;
  state.best_routes_from_table = true;
  // The shell's settings differ from the system proxy on purpose of the setup: 7890 is Clash for
  // Windows and 2080 is sing-box, while the system proxy is mihomo on 7897.
  state.env["HTTP_PROXY"] = "http://127.0.0.1:7890";
  state.env["HTTPS_PROXY"] = "http://127.0.0.1:7890";
  state.env["ALL_PROXY"] = "socks5h://127.0.0.1:2080";
  state.env["NO_PROXY"] = "localhost,127.0.0.1,::1,.corp.example.com,10.0.0.0/8";
  for (const Process& p : process_list()) {
    if (p.image_path.empty()) continue;  // System and vmmem: no image to read
    // Here the name does carry ".exe", and the command line is the quoted path. The pids equal
    // those in the facts, so 297 of the 300 processes can be looked up.
    state.process_images[p.pid] = ProcessEntry{p.name + ".exe", p.image_path, "\"" + p.image_path + "\"", p.pid};
  }
}

}  // namespace qv::bench
