// Writes the report pages that the browser test opens: a small graph whose
// layout the test checks, the same page without window.QV, an empty graph,
// and whole pages from the topology build: a plain LAN host like the lab's,
// a host with 5,000 sockets, the LAN host with 64 KiB texts in its computer
// name, egress adapter name and ProxyServer, with a realistic 30-entry
// ProxyServer, and with right-to-left overrides in its texts. The pages come
// from the real renderer.
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "facts/adapter_assessment.h"
#include "facts/egress.h"
#include "facts/egress_selection.h"
#include "facts/physical_candidates.h"
#include "graph/build_topology.h"
#include "report/render_report.h"
#include "tests/fake_win/fake_win.h"
#include "tests/fixtures/ipv4_egress_host.h"

namespace qv {
namespace {

// Covers the fields that the fixture rows have in common; detail, probe and meta keep their
// defaults until a caller sets them on the returned row.
NodeItem row(std::string id, std::string k, std::string v, std::string role, std::string status = "") {
  NodeItem it;
  it.id = std::move(id);
  it.k = std::move(k);
  it.v = std::move(v);
  it.role = std::move(role);
  it.status = std::move(status);
  return it;
}

GraphNode node(std::string id, std::string label, std::string kind, std::vector<NodeItem> items,
               std::string status = "") {
  GraphNode n;
  n.id = std::move(id);
  n.label = std::move(label);
  // Reads n.id because the parameter id has already been moved from.
  n.sub = "sub of " + n.id;
  n.kind = std::move(kind);
  n.status = std::move(status);
  n.items = std::move(items);
  return n;
}

GraphEdge edge(std::string from, std::string from_item, std::string to, std::string kind, double confidence) {
  return GraphEdge{std::move(from), std::move(from_item), std::move(to), std::move(kind), false, false, confidence,
                   "evidence of " + from_item};
}

// Six nodes over four columns: app -> tun -> nic -> gw on the main path, a
// policy edge app -> nic and an evidence sidecar (both only likely, so their
// confidence class differs from their kind), an edge from a node that is not
// in the document, and a node with a hostile label.
GraphDocument small_graph() {
  GraphDocument doc;
  doc.interception.level = "POSSIBLE";
  doc.interception.displayLevel = "POSSIBLE";
  NodeItem inventory = row("adapter-inventory", "adapters", "3 up", "prop");
  // A row that carries its own nested list. The second adapter has markup in both name and value,
  // so escaping is exercised inside the detail as well as on the graph's nodes.
  inventory.detail = ItemDetail{"Adapters", "inventory", "adapter", "WARN",
                                {row("a1", "Ethernet", "192.168.1.20", "prop", "OK"),
                                 row("a2", "<b>bold</b>", "<img src=x onerror=alert(2)>", "prop")}};
  NodeItem probe = row("ping", "ping", "192.168.1.1", "addr", "OK");
  probe.probe = true;
  probe.meta = "3 ms";
  GraphNode tun = node("tun", "Meta TUN", "tun",
                       {row("addr1", "IPv4", "198.18.0.1/30", "addr"), row("dns", "DNS", "198.18.0.2", "prop", "WARN")});
  tun.sel = true;
  GraphNode side = node("side", "interception evidence", "core", {row("sig", "signal", "fake-ip", "prop")});
  side.layoutLane = "evidence";
  // The braces copy inventory, tun, probe and side into the document, so their extra fields have
  // to be set before this point; later changes to the locals would not reach the page.
  doc.nodes = {
      node("app", "Applications", "source",
           {row("default", "IPv4", "default route", "out"), row("policy-1", "proxy", "127.0.0.1:7890", "out"),
            inventory}),
      tun,
      node("nic", "Ethernet", "nic", {probe}),
      node("gw", "192.168.1.1", "gw", {}, "FAIL"),
      side,
      node("evil", "<img src=x onerror=alert(1)>", "remote", {row("x", "<script>", "</script><i>v</i>", "prop")}),
  };
  // Edges refer to nodes and rows by id: "default" and "policy-1" are rows of app, "dns" of tun
  // and "sig" of side. An empty row id names no row. Renaming a row above means changing its edge
  // here.
  doc.edges = {
      edge("app", "default", "tun", "main", 1.0),    edge("tun", "dns", "nic", "main", 0.6),
      edge("nic", "", "gw", "main", 1.0),            edge("side", "sig", "app", "evidence", 0.6),
      edge("app", "policy-1", "nic", "policy", 0.65), edge("ghost", "", "gw", "main", 1.0),
  };
  return doc;
}

// A hostile host name, a candidate name with markup.
Facts fixture_host() {
  // The addresses and interface index 7 are repeated in the candidate below, and main registers a
  // ping answer for the same gateway, so these values change together.
  Facts f = test::ipv4_egress_host({"Ethernet", 7, "192.168.1.20", "192.168.1.1"}, "<img src=x onerror=alert(3)>");
  PhysicalCandidate c;
  c.friendly_name = "Ethernet <b>2</b>";
  c.addresses = "192.168.1.20";
  c.gateway = "192.168.1.1";
  c.if_index = 7;
  c.total_metric = 35;
  // Assigning the list replaces any candidates the shared fixture set, which leaves exactly this
  // one for IPv4.
  f.physical_candidates_v4 = {c};
  return f;
}

// A plain LAN host like the lab's "lan" scenario: one Ethernet adapter on a
// /24 with its gateway, the loopback pseudo-interface, a direct WinHTTP
// setting. Roles, egress and candidates come from the collector's own pure
// functions over these tables.
Facts lan_host() {
  // The order of steps matters: assessments are made from the adapters and routes, egress and
  // candidates from the assessments, and the LAN gateway from the first candidate. A table filled
  // in later would leave the derived facts out of step with it.
  Facts f;
  f.host_name = "LAB-CLIENT";
  f.os_name = "Microsoft Windows 11 Pro";
  f.generated_at = "2025-02-03 07:05:09";
  f.tcp_snapshots_read = 3;
  Adapter eth;
  eth.friendly_name = "Ethernet";
  eth.description = "Lab virtual ethernet adapter";
  eth.mac = "02-51-76-4C-41-0A";
  eth.ipv4_addresses = {{"192.168.77.10", 24}};
  eth.ipv6_addresses = {{"fe80::51:76ff:fe4c:410a", 64}};
  eth.gateways = {"192.168.77.1"};
  eth.dns_servers = {"10.248.1.1"};
  eth.transmit_link_speed = 10000000000ULL;
  // Index 2 ties this adapter to its routes, to the best route and to the key of its assessment;
  // the loopback adapter uses 1.
  eth.if_index = 2;
  eth.ipv6_if_index = 2;
  eth.if_type = 6;
  eth.mtu = 1500;
  eth.ipv4_metric = 25;
  eth.oper_up = true;
  Adapter lo;
  lo.friendly_name = "Loopback Pseudo-Interface 1";
  lo.description = "Software Loopback Interface 1";
  lo.ipv4_addresses = {{"127.0.0.1", 8}};
  lo.ipv6_addresses = {{"::1", 128}};
  lo.transmit_link_speed = 1073741824ULL;
  lo.if_index = 1;
  lo.ipv6_if_index = 1;
  lo.if_type = 24;
  lo.ipv4_metric = 75;
  lo.oper_up = true;
  f.adapters = {eth, lo};
  f.routes = {RouteEntry{"0.0.0.0", "192.168.77.1", 2, 0, AddressFamily::IPv4, 0},
              RouteEntry{"192.168.77.0", "0.0.0.0", 2, 256, AddressFamily::IPv4, 24},
              RouteEntry{"127.0.0.0", "0.0.0.0", 1, 256, AddressFamily::IPv4, 8}};
  for (const Adapter& adapter : f.adapters) {
    // The assessment is stored twice, by index for lookups and in a list that keeps adapter order.
    // Two adapters with the same index would overwrite each other in the map.
    f.adapter_assessments_by_if_index[adapter.if_index] = assess_adapter(adapter, f.pnp_devices, f.routes);
    f.adapter_assessments.push_back(f.adapter_assessments_by_if_index[adapter.if_index]);
  }
  // Prepared answers stand in for the system's route and ping queries. Both adapter lookups give
  // the same Ethernet adapter, and the IPv6 answers are left at their defaults.
  EgressQueries queries;
  queries.best_route_v4 = BestRoute{"192.168.77.1", "192.168.77.10", 2, AddressFamily::IPv4};
  queries.name_adapter_v4 = eth;
  queries.adapter_v4 = eth;
  queries.reach_v4 = PingResult{true, 1};
  f.egress = select_egress(queries, f.routes, f.adapter_assessments_by_if_index);
  f.physical_candidates_v4 = physical_candidates_for_family(f.routes, f.adapters, f.adapter_assessments_by_if_index,
                                                            AddressFamily::IPv4);
  // The general list equals the IPv4 one, as the fixture has no IPv6 routes.
  f.physical_candidates = f.physical_candidates_v4;
  // front() on an empty vector is undefined, so a host without candidates gets an empty gateway
  // text.
  f.primary_physical_gateway = f.physical_candidates_v4.empty() ? "" : f.physical_candidates_v4.front().gateway;
  f.lan_gateway = choose_lan_gateway(f.adapters, f.primary_physical_gateway);
  f.gateway_probes = {GatewayProbe{"192.168.77.1", "IPv4", "OK", 2}};
  f.route_source = RouteSourceCheck{"1.1.1.1:443", "192.168.77.10", 2, 2, true, false};
  // The text keeps its CR LF line ends and blank lines, so the page build receives it untrimmed.
  f.proxy.winhttp_text = "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Direct access (no proxy server).\r\n\r\n";
  f.local_addresses_raw = {"localhost", "lab-client"};
  // Lists the four addresses of the two adapters above; a changed adapter address has to be
  // changed here too.
  f.local_addresses_normalized = {"192.168.77.10", "127.0.0.1", "::1", "fe80::51:76ff:fe4c:410a"};
  return f;
}

// A text of `bytes` bytes without a blank: `unit` repeated, the last one cut.
std::string long_text(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  out.resize(bytes);
  return out;
}

// The LAN host with its egress adapter renamed before the egress is chosen,
// so the egress facts carry the name as the collector would.
Facts lan_host_with_adapter_name(std::string name) {
  Facts f = lan_host();
  f.adapters[0].friendly_name = name;
  EgressQueries queries;
  queries.best_route_v4 = BestRoute{"192.168.77.1", "192.168.77.10", 2, AddressFamily::IPv4};
  queries.name_adapter_v4 = f.adapters[0];
  queries.adapter_v4 = f.adapters[0];
  queries.reach_v4 = PingResult{true, 1};
  f.egress = select_egress(queries, f.routes, f.adapter_assessments_by_if_index);
  for (PhysicalCandidate& candidate : f.physical_candidates_v4) candidate.friendly_name = name;
  f.physical_candidates = f.physical_candidates_v4;
  return f;
}

// 64 KiB without a blank in the computer name, the egress adapter's name
// and an enabled ProxyServer.
Facts long_values_host() {
  Facts f = lan_host_with_adapter_name(long_text("Ethernet-adapter-", 64 * 1024));
  f.host_name = long_text("LONG-HOST-NAME-", 64 * 1024);
  f.proxy.proxy_enable = true;
  f.proxy.proxy_server = long_text("127.0.0.1:7890;", 64 * 1024);
  return f;
}

// A ProxyServer of 30 entries without blanks, as a proxy tool writes one.
std::string thirty_entry_proxy_server() {
  static constexpr const char* kSchemes[] = {"http", "https", "ftp", "socks"};
  std::string out = "127.0.0.1:10809";
  for (int i = 1; i < 30; ++i) {
    out += ";";
    out += kSchemes[(i - 1) % 4];
    out += "=10.0." + std::to_string(i / 10) + "." + std::to_string(i) + ":" + std::to_string(8080 + i);
  }
  return out;
}

Facts proxy_list_host() {
  Facts f = lan_host();
  f.proxy.proxy_enable = true;
  f.proxy.proxy_server = thirty_entry_proxy_server();
  return f;
}

// An unterminated right-to-left override (U+202E) in the computer name, the
// egress adapter's name and the ProxyServer.
Facts bidi_host() {
  Facts f = lan_host_with_adapter_name("Eth\xE2\x80\xAE" "ernet");
  f.host_name = "LAB-\xE2\x80\xAE" "CLIENT";
  f.proxy.proxy_enable = true;
  f.proxy.proxy_server = "127.0.0.1:\xE2\x80\xAE" "7890";
  return f;
}

// The LAN host with 5,000 sockets: 2,600 established connections, 2,000
// listeners and 400 UDP sockets over 200 processes, two of them proxy-like,
// with every listener scored and rolled up per process.
Facts many_socket_host() {
  Facts f = lan_host();
  constexpr std::uint32_t kProcesses = 200;
  for (std::uint32_t i = 0; i < kProcesses; ++i) {
    // Process ids run from 1000 to 1796 in steps of 4. The socket loops below repeat this formula
    // with n % kProcesses, so each socket belongs to a process in the map.
    const std::uint32_t pid = 1000 + 4 * i;
    // Names from the third process on contain "<", ">" and "&", which brings escaping into the
    // large page as well.
    std::string name = i == 0 ? "mihomo" : i == 1 ? "clash-verge" : "app-" + std::to_string(i) + " <x64> & co";
    f.processes_by_pid[pid] = ProcessEntry{name, "", "", pid};
    if (i < 2) f.proxy_processes.push_back(ProcessEntry{name, "", "", pid});
  }
  for (std::uint32_t n = 0; n < 2600; ++n) {
    const std::uint32_t pid = 1000 + 4 * (n % kProcesses);
    f.tcp_connections.push_back(TcpSocketEntry{"192.168.77.10",
                                               "203.0." + std::to_string(113 + n % 3) + "." + std::to_string(n % 250 + 1),
                                               kTcpStateEstablished, pid, static_cast<std::uint16_t>(40000 + n),
                                               static_cast<std::uint16_t>(n % 2 ? 443 : 80)});
  }
  for (std::uint32_t n = 0; n < 2000; ++n) {
    const std::uint32_t pid = 1000 + 4 * (n % kProcesses);
    // Every third listener, starting with the first, is bound to all addresses and the others to
    // loopback. Ports 7000 to 8999 do not repeat, so the endpoints are distinct.
    const TcpSocketEntry listener{n % 3 ? "127.0.0.1" : "0.0.0.0", "0.0.0.0", kTcpStateListen, pid,
                                  static_cast<std::uint16_t>(7000 + n), 0};
    // A listener goes into both lists, as the full TCP table holds every state; tcp_connections
    // ends with 4,600 rows.
    f.tcp_connections.push_back(listener);
    f.tcp_listeners.push_back(listener);
    ListenerAssessment a;
    a.host = listener.local_address;
    a.port = listener.local_port;
    a.endpoint = a.host + ":" + std::to_string(a.port);
    a.pid = pid;
    a.name = f.processes_by_pid[pid].name;
    // Of the 2,000 listeners, 40 become candidates, 160 investigate and 1,800 inventory. Since 200
    // is a multiple of both 50 and 10, the ten listeners of a process share one level.
    a.level = n % 50 == 0 ? "candidate" : n % 10 == 0 ? "investigate" : "inventory";
    a.candidate = a.level == "candidate";
    // Needs level and candidate set first. Scores do not overlap between levels: candidates get
    // 7.5 to 9.0, investigate 3.5 and inventory 0 to 1.5. For n = 50 the remainder is 1, which
    // gives 7.75.
    a.score = a.candidate ? 7.5 + (n % 7) * 0.25 : a.level == "investigate" ? 3.5 : 0.5 * (n % 4);
    a.reasons = a.candidate ? "loopback + socks5 greeting + live local clients" : "loopback";
    a.live_local_clients = n % 5;
    f.listener_assessments.push_back(a);
    if (a.candidate) f.candidate_listeners.push_back(a);
  }
  for (std::uint32_t n = 0; n < 400; ++n) {
    // Two sockets per process, alternating between the IPv6 and IPv4 wildcard addresses.
    f.udp_sockets.push_back(UdpSocketEntry{n % 2 ? "0.0.0.0" : "::", 1000 + 4 * (n % kProcesses),
                                           static_cast<std::uint16_t>(50000 + n)});
  }
  for (std::uint32_t i = 0; i < kProcesses; ++i) {
    ProcessRollup r;
    r.pid = 1000 + 4 * i;
    r.name = f.processes_by_pid[r.pid].name;
    // Scans the full list for each process, 400,000 comparisons in all. This runs while the facts
    // are made, outside the time that main measures.
    for (const ListenerAssessment& a : f.listener_assessments) {
      if (a.pid != r.pid) continue;
      ++r.listener_count;
      if (a.candidate) ++r.candidate_count;
      if (a.score > r.max_score) r.max_score = a.score;
      // The level only rises: candidate replaces anything, while investigate does not displace
      // candidate. The result therefore does not depend on listener order.
      if (a.level == "candidate" || (a.level == "investigate" && r.level != "candidate")) r.level = a.level;
    }
    // Inventory listeners do not set the level above, so a process with nothing stronger is still
    // empty here. The outcome is 4 candidate, 16 investigate and 180 inventory processes.
    if (r.level.empty()) r.level = "inventory";
    r.evidence = r.level == "candidate" ? "loopback | socks5 greeting | live local clients" : "loopback";
    f.process_rollups.push_back(r);
    if (r.level == "candidate") f.candidate_processes.push_back(r);
  }
  // The verdict is written by hand rather than computed from the listeners above.
  f.interception.level = "POSSIBLE";
  f.interception.score = 2.5;
  f.interception.reasons = {"proxy-like listeners on loopback", "live local clients"};
  return f;
}

// The page of a host as main makes it: the topology build, then the renderer.
std::string whole_page(const Facts& facts) {
  GraphContext context(facts);
  context.limits = GraphLimits{10, 90, 3};
  // Puts a default result in the DNS cache for each configured server before the build starts; the
  // LAN host has one, 10.248.1.1.
  for (const Adapter& adapter : facts.adapters) {
    for (const std::string& server : adapter.dns_servers) context.dns_cache[server] = DnsProbeResult{};
  }
  // The build must come first, since the renderer needs its document and display level. Both work
  // with the same context.
  auto [document, display_level] = build_topology(context);
  return render_html_report(facts, document, display_level, context);
}

bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  // The three bytes are the UTF-8 byte order mark, which tells the browser the encoding. Binary
  // mode keeps the page's line ends unchanged.
  out << "\xEF\xBB\xBF" << text;
  // A file that could not be opened, for example in a missing folder, makes the stream false and
  // so reports failure.
  return static_cast<bool>(out);
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  using namespace qv;
  if (argc != 2) {
    std::cerr << "usage: report_fixture_pages DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  fake::reset();
  fake::state().pings["192.168.1.1"] = PingResult{true, 3};
  const Facts facts = fixture_host();

  GraphContext context(facts);
  const std::string small = render_html_report(facts, small_graph(), "POSSIBLE", context);

  // The same page with the graph document's script element removed.
  std::string without = small;
  const std::size_t start = without.find("<script>window.QV = ");
  const std::size_t end = without.find("</script>\n", start);
  if (start == std::string::npos || end == std::string::npos) return 1;
  without.erase(start, end + 10 - start);

  GraphContext empty_context(facts);
  const std::string empty = render_html_report(facts, GraphDocument{}, "NONE", empty_context);

  fake::state().pings["192.168.77.1"] = PingResult{true, 1};
  fake::state().pings["223.5.5.5"] = PingResult{true, 4};
  fake::state().best_routes["223.5.5.5"] = BestRoute{"192.168.77.1", "192.168.77.10", 2, AddressFamily::IPv4};
  fake::state().best_routes["1.1.1.1"] = BestRoute{"192.168.77.1", "192.168.77.10", 2, AddressFamily::IPv4};
  const std::string lan = whole_page(lan_host());
  const Facts many_facts = many_socket_host();
  const auto start_many = std::chrono::steady_clock::now();
  const std::string many = whole_page(many_facts);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_many);
  std::cout << "many-socket page: " << many.size() << " bytes, built in " << took.count() << " ms\n";

  const std::string proxy_list = thirty_entry_proxy_server();
  std::cout << "30-entry ProxyServer: " << proxy_list.size() << " characters\n";

  const bool ok = write(dir + "/small.html", small) && write(dir + "/no-qv.html", without) &&
                  write(dir + "/empty.html", empty) && write(dir + "/lan.html", lan) &&
                  write(dir + "/many-sockets.html", many) &&
                  write(dir + "/long-values.html", whole_page(long_values_host())) &&
                  write(dir + "/proxy-list.html", whole_page(proxy_list_host())) &&
                  write(dir + "/bidi.html", whole_page(bidi_host()));
  return ok ? 0 : 1;
}
