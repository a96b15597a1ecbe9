/*
 * Builds Facts and ProxySettings values by hand, passes them to the functions that make the
 * report's detail sections, and compares the resulting HTML, mostly as one whole string. Tables go
 * through html_table, while the two Windows proxy sections come back as finished markup. Exact
 * strings pin column order, row order, filtering and escaping together, so a change of wording or
 * layout in a section must be repeated here. Image paths of processes come from the fake Windows
 * state, which outlives a test, so the tests that set it or render all sections reset it first.
 * The last two tests check the sections as a page: first their titles, then the full output for
 * empty input.
 */
#include "report/detail_sections.h"

#include <gtest/gtest.h>

#include "report/evidence_sections.h"
#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

// Stands in for the whole table when there are no rows: not even the header row is rendered then.
constexpr const char* kNoData = "<div class=\"empty\">no data</div>";

// Up by default because the DNS table skips adapters that are down. Metrics, addresses and speed
// keep their defaults, so a test sets just the fields it is about.
Adapter adapter(std::string name, std::uint32_t if_index, bool up = true) {
  Adapter a;
  a.friendly_name = std::move(name);
  a.if_index = if_index;
  // Both families share one index here, which lets an IPv4 and an IPv6 route on index 7 find the
  // same adapter. A test that needs them to differ overwrites this field afterwards.
  a.ipv6_if_index = if_index;
  a.oper_up = up;
  return a;
}

RouteEntry route(std::string destination, std::uint8_t prefix, std::string next_hop, std::uint32_t if_index,
                 std::uint32_t metric) {
  const AddressFamily family = destination.find(':') == std::string::npos ? AddressFamily::IPv4 : AddressFamily::IPv6;
  // The field order differs from the parameter order: the prefix is the second argument but the
  // last field. Both are integers, so a mix-up with the metric could compile unnoticed.
  return RouteEntry{std::move(destination), std::move(next_hop), if_index, metric, family, prefix};
}

TEST(DetailTables, AdaptersInListOrderWithStateSpeedAndEscapedNames) {
  Facts facts;
  Adapter wifi = adapter("Wi-Fi <5G>", 12);
  wifi.description = "Intel(R) Wi-Fi 6 AX201 & co";
  // Bits per second, scaled by powers of 1000: 866700000 / 1000000 gives "866.7 Mbps". The second
  // adapter leaves its speed unset and shows "0 bps" rather than an empty cell.
  wifi.transmit_link_speed = 866700000;
  wifi.mac = "00-1A-2B-3C-4D-5E";
  Adapter down = adapter("Ethernet", 7, false);
  // The down adapter is listed too, and rows follow this order rather than being sorted by name or
  // index.
  facts.adapters = {wifi, down};

  EXPECT_EQ(html_table(adapters_table(facts)),
            "<table><thead><tr><th>State</th><th>Name</th><th>Desc</th><th>Speed</th><th>MAC</th></tr></thead><tbody>"
            "<tr><td>UP</td><td>Wi-Fi &lt;5G&gt;</td><td>Intel(R) Wi-Fi 6 AX201 &amp; co</td><td>866.7 Mbps</td>"
            "<td>00-1A-2B-3C-4D-5E</td></tr>"
            "<tr><td>DOWN</td><td>Ethernet</td><td></td><td>0 bps</td><td></td></tr>"
            "</tbody></table>");
}

TEST(DetailTables, IpConfigurationListsIpv4WithoutPrefixAndOnlyGlobalIpv6) {
  Facts facts;
  Adapter ethernet = adapter("Ethernet", 7);
  ethernet.ipv4_addresses = {{"192.168.1.20", 24}, {"10.0.0.5", 8}};
  // One address for each range that has to be dropped: loopback, link-local, and both halves of
  // the unique-local block fc00::/7, which covers fc as well as fd prefixes. Just the last two are
  // global and reach the table, in their original order.
  ethernet.ipv6_addresses = {{"::1", 128},        {"fe80::1c2d:3e4f", 64}, {"fc00::1", 7}, {"fd12:3456::9", 64},
                             {"2001:db8::5", 64}, {"240e:1::2", 64}};
  // Gateways are not filtered like addresses: the link-local fe80::1 stays, as an IPv6 gateway
  // usually has such an address.
  ethernet.gateways = {"192.168.1.1", "fe80::1"};
  Adapter link_local = adapter("vEthernet", 30);
  // Whether a row appears depends on the adapter having an address, not on what survives the
  // filter. This one gets a row with empty address cells, while the adapter without addresses gets
  // none.
  link_local.ipv6_addresses = {{"fe80::9", 64}};
  Adapter bare = adapter("Bare", 40);  // no address at all: not listed
  facts.adapters = {ethernet, link_local, bare};

  EXPECT_EQ(html_table(ip_configuration_table(facts)),
            "<table><thead><tr><th>Interface</th><th>ifIndex</th><th>IPv4</th><th>IPv6</th><th>Gateway</th></tr>"
            "</thead><tbody>"
            "<tr><td>Ethernet</td><td>7</td><td>192.168.1.20, 10.0.0.5</td><td>2001:db8::5, 240e:1::2</td>"
            "<td>192.168.1.1, fe80::1</td></tr>"
            "<tr><td>vEthernet</td><td>30</td><td></td><td></td><td></td></tr>"
            "</tbody></table>");
}

TEST(DetailTables, DnsServersOfUpAdaptersOnlyAndOnlyTheirIpv4Servers) {
  Facts facts;
  Adapter up = adapter("Ethernet", 7);
  up.dhcp_enabled = true;
  // The IPv6 server comes first, so the test also shows that dropping it leaves no stray separator
  // before 192.168.1.1.
  up.dns_servers = {"fec0:0:0:ffff::1", "192.168.1.1", "223.5.5.5"};
  Adapter v6_only = adapter("Tunnel", 9);
  // An up adapter keeps its row even if no IPv4 server is left for the cell; being down is what
  // removes a row. DHCP is not set here and shows as "Disabled".
  v6_only.dns_servers = {"2400:3200::1"};
  Adapter down = adapter("Wi-Fi", 12, false);
  down.dns_servers = {"10.0.0.1"};
  facts.adapters = {up, v6_only, down};

  EXPECT_EQ(html_table(dns_servers_table(facts)),
            "<table><thead><tr><th>Interface</th><th>DHCP</th><th>DNS</th></tr></thead><tbody>"
            "<tr><td>Ethernet</td><td>Enabled</td><td>192.168.1.1, 223.5.5.5</td></tr>"
            "<tr><td>Tunnel</td><td>Disabled</td><td></td></tr>"
            "</tbody></table>");
}

TEST(DetailTables, DefaultRoutesPerFamilyInTableOrderWithTheAdapterAlias) {
  Facts facts;
  Adapter v6_only = adapter("Teredo", 0);  // without IPv4: found by its IPv6 index
  // The alias of the route on index 15 can be found through this field alone, because the
  // adapter's IPv4 index is 0.
  v6_only.ipv6_if_index = 15;
  facts.adapters = {adapter("Ethernet", 7), v6_only};
  facts.routes = {route("0.0.0.0", 0, "192.168.1.1", 7, 25),   route("0.0.0.0", 1, "192.168.1.1", 7, 1),
                  route("10.0.0.0", 0, "10.0.0.1", 7, 1),      route("0.0.0.0", 0, "198.18.0.2", 99, 5),
                  route("::", 0, "fe80::1", 7, 256),           route("::", 0, "::", 15, 1),
                  route("::", 64, "fe80::1", 7, 256)};

  EXPECT_EQ(html_table(default_routes_table(facts, AddressFamily::IPv4)),
            "<table><thead><tr><th>ifIndex</th><th>InterfaceAlias</th><th>NextHop</th><th>RouteMetric</th></tr>"
            "</thead><tbody>"
            "<tr><td>7</td><td>Ethernet</td><td>192.168.1.1</td><td>25</td></tr>"
            "<tr><td>99</td><td></td><td>198.18.0.2</td><td>5</td></tr>"
            "</tbody></table>");
  EXPECT_EQ(html_table(default_routes_table(facts, AddressFamily::IPv6)),
            "<table><thead><tr><th>ifIndex</th><th>InterfaceAlias</th><th>NextHop</th><th>RouteMetric</th></tr>"
            "</thead><tbody>"
            "<tr><td>7</td><td>Ethernet</td><td>fe80::1</td><td>256</td></tr>"
            "<tr><td>15</td><td>Teredo</td><td>::</td><td>1</td></tr>"
            "</tbody></table>");
}

TEST(DetailTables, EgressSelectionSortsByEffectiveMetricThenIfIndexKeepingTableOrderOnTies) {
  Facts facts;
  Adapter ethernet = adapter("Ethernet", 7);
  // The effective metric is the route metric plus the adapter's IPv4 metric: for this adapter 5 +
  // 20 = 25.
  ethernet.ipv4_metric = 20;
  Adapter wifi = adapter("Wi-Fi", 12);
  wifi.ipv4_metric = 5;
  Adapter tun = adapter("Meta <TUN>", 20);
  // With 0 + 5 the TUN route ties with the Wi-Fi routes at 5 + 0, so the interface index decides
  // and 12 comes before 20.
  tun.ipv4_metric = 0;
  facts.adapters = {ethernet, wifi, tun};
  facts.egress.best_route_v4 = BestRoute{"198.18.0.2", "198.18.0.1", 20, AddressFamily::IPv4};
  facts.egress.egress_if_index = 20;
  facts.egress.ipv4_gateway = "198.18.0.2";
  facts.routes = {
      route("0.0.0.0", 0, "192.168.1.1", 7, 5),   // 25
      route("0.0.0.0", 0, "10.0.0.1", 12, 0),     // 5
      route("0.0.0.0", 0, "198.18.0.2", 20, 5),   // 5, higher ifIndex than Wi-Fi
      route("0.0.0.0", 0, "10.9.9.1", 44, 25),    // adapter unknown: 0 + 25, empty name
      route("0.0.0.0", 0, "10.0.0.254", 12, 0),   // same metric and ifIndex as the Wi-Fi row: after it
      route("::", 0, "fe80::1", 7, 1),            // IPv6: not part of the selection
  };

  // As pairs of effective metric and index the rows are (5,12), (5,12), (5,20), (25,7), (25,44).
  // The mark sits on the third row: it follows the egress facts, not the position after sorting.
  // The two equal Wi-Fi rows keep their table order, which calls for a stable sort.
  EXPECT_EQ(html_table(egress_selection_table(facts)),
            "<table><thead><tr><th>Selected</th><th>Effective</th><th>Interface</th><th>NextHop</th><th>ifIndex</th>"
            "</tr></thead><tbody>"
            "<tr><td></td><td>5</td><td>Wi-Fi</td><td>10.0.0.1</td><td>12</td></tr>"
            "<tr><td></td><td>5</td><td>Wi-Fi</td><td>10.0.0.254</td><td>12</td></tr>"
            "<tr><td>&gt;&gt;</td><td>5</td><td>Meta &lt;TUN&gt;</td><td>198.18.0.2</td><td>20</td></tr>"
            "<tr><td></td><td>25</td><td>Ethernet</td><td>192.168.1.1</td><td>7</td></tr>"
            "<tr><td></td><td>25</td><td></td><td>10.9.9.1</td><td>44</td></tr>"
            "</tbody></table>");
}

TEST(DetailTables, EgressSelectionMarksOnlyTheRouteTowardTheEgressGateway) {
  // A second default gateway on the egress interface that is not there:
  // only the route the egress leaves by is selected.
  Facts facts;
  Adapter ethernet = adapter("Ethernet", 2);
  ethernet.ipv4_metric = 25;
  facts.adapters = {ethernet};
  facts.egress.best_route_v4 = BestRoute{"192.168.77.1", "192.168.77.10", 2, AddressFamily::IPv4};
  facts.egress.egress_if_index = 2;
  facts.egress.ipv4_gateway = "192.168.77.1";
  // Both routes use interface 2, so the index alone cannot tell them apart and the next hop must
  // match too. The unselected one sorts first with 0 + 25 = 25, and the mark goes to the one with
  // 5 + 25 = 30.
  facts.routes = {route("0.0.0.0", 0, "192.168.77.254", 2, 0), route("0.0.0.0", 0, "192.168.77.1", 2, 5)};
  const std::string selection = html_table(egress_selection_table(facts));
  EXPECT_EQ(selection,
            "<table><thead><tr><th>Selected</th><th>Effective</th><th>Interface</th><th>NextHop</th><th>ifIndex</th>"
            "</tr></thead><tbody>"
            "<tr><td></td><td>25</td><td>Ethernet</td><td>192.168.77.254</td><td>2</td></tr>"
            "<tr><td>&gt;&gt;</td><td>30</td><td>Ethernet</td><td>192.168.77.1</td><td>2</td></tr>"
            "</tbody></table>");

  // Without an IPv4 best route nothing is selected, not even a route on
  // interface index 0.
  Facts none;
  none.routes = {route("0.0.0.0", 0, "192.168.77.1", 0, 0)};
  // The route itself is still listed; only its mark is empty. If the row were missing, at() would
  // throw and the test would fail.
  EXPECT_EQ(egress_selection_table(none).rows.at(0).at(0), "");
}

TEST(DetailTables, ProxyProcessesWithTheImagePathAskedNow) {
  fake::reset();
  // Keyed by process id. The name here ends in ".exe" while the one in the facts does not, and the
  // expected row shows the latter: only the path is taken from this entry.
  fake::state().process_images[200] = ProcessEntry{"mihomo.exe", "C:\\Tools\\mihomo & co\\mihomo.exe", "", 200};
  fake::state().process_images[300] = ProcessEntry{"v2ray.exe", "", "", 300};  // opened, no path
  Facts facts;
  // The paths are empty in the facts, so a path in the output can only come from the fake. Process
  // 100 has no image entry at all, and its row stays with an empty path.
  facts.proxy_processes = {ProcessEntry{"clash-verge", "", "", 100}, ProcessEntry{"mihomo", "", "", 200},
                           ProcessEntry{"v2ray", "", "", 300}};

  EXPECT_EQ(html_table(proxy_processes_table(facts)),
            "<table><thead><tr><th>Name</th><th>Id</th><th>Path</th></tr></thead><tbody>"
            "<tr><td>clash-verge</td><td>100</td><td></td></tr>"
            "<tr><td>mihomo</td><td>200</td><td>C:\\Tools\\mihomo &amp; co\\mihomo.exe</td></tr>"
            "<tr><td>v2ray</td><td>300</td><td></td></tr>"
            "</tbody></table>");
}

TEST(DetailTables, ListeningPortsOfProxyProcessesWithTheirNameOrAQuestionMark) {
  Facts facts;
  // Ids in this list select the listeners, but the shown name is looked up in processes_by_pid.
  // Process 300 is absent from that map, so its port shows "?" even though the entry here has a
  // name.
  facts.proxy_processes = {ProcessEntry{"mihomo", "", "", 200}, ProcessEntry{"gone", "", "", 300}};
  facts.processes_by_pid[200] = ProcessEntry{"mihomo", "", "", 200};
  // Known by id but not a proxy process, so its listener on port 22 must not appear.
  facts.processes_by_pid[400] = ProcessEntry{"sshd", "", "", 400};
  facts.tcp_listeners = {TcpSocketEntry{"127.0.0.1", "0.0.0.0", kTcpStateListen, 200, 7890, 0},
                         TcpSocketEntry{"0.0.0.0", "0.0.0.0", kTcpStateListen, 400, 22, 0},
                         TcpSocketEntry{"::", "::", kTcpStateListen, 300, 1080, 0},
                         TcpSocketEntry{"::1", "::", kTcpStateListen, 200, 9090, 0}};

  EXPECT_EQ(html_table(proxy_listening_ports_table(facts)),
            "<table><thead><tr><th>Addr</th><th>LocalPort</th><th>Process</th></tr></thead><tbody>"
            "<tr><td>127.0.0.1</td><td>7890</td><td>mihomo</td></tr>"
            "<tr><td>::</td><td>1080</td><td>?</td></tr>"
            "<tr><td>::1</td><td>9090</td><td>mihomo</td></tr>"
            "</tbody></table>");
}

TEST(DetailTables, GatewayAndInternetReachability) {
  Facts facts;
  facts.gateway_probes = {GatewayProbe{"192.168.1.1", "IPv4", "OK", 7}, GatewayProbe{"fe80::1", "IPv6", "FAIL", 7}};
  // Only the IPv4 side is filled in. The IPv6 row falls back to the defaults: FAIL with empty
  // egress and source cells.
  facts.egress.internet_reachable_v4 = true;
  facts.egress.ipv4_adapter_name = "Ethernet";
  facts.egress.ipv4_source = "192.168.1.20";

  EXPECT_EQ(html_table(gateway_reachability_table(facts)),
            "<table><thead><tr><th>Gateway</th><th>Family</th><th>IfIndex</th><th>Ping</th></tr></thead><tbody>"
            "<tr><td>192.168.1.1</td><td>IPv4</td><td>7</td><td>OK</td></tr>"
            "<tr><td>fe80::1</td><td>IPv6</td><td>7</td><td>FAIL</td></tr>"
            "</tbody></table>");
  // A host without IPv6 still has both rows.
  EXPECT_EQ(html_table(internet_reachability_table(facts)),
            "<table><thead><tr><th>Dest</th><th>Result</th><th>Egress</th><th>Src</th></tr></thead><tbody>"
            "<tr><td>223.5.5.5 (IPv4)</td><td>OK</td><td>Ethernet</td><td>192.168.1.20</td></tr>"
            "<tr><td>2400:3200::1 (IPv6)</td><td>FAIL</td><td></td><td></td></tr>"
            "</tbody></table>");
}

TEST(DetailTables, WinInetValuesEscaped) {
  ProxySettings proxy;
  proxy.proxy_enable = true;
  proxy.proxy_server = "http=127.0.0.1:7890;https=<x>";
  proxy.proxy_override = "localhost;127.*;<local>";
  // Ampersand and double quotes are escaped as well as angle brackets, although the value lands in
  // element text and not in an attribute.
  proxy.auto_config_url = "http://pac/?a=1&b=\"2\"";
  EXPECT_EQ(wininet_proxy_markup(proxy),
            "<div class=\"kv\"><div><span class=\"k\">ProxyEnable</span><span class=\"v\">1</span></div>"
            "<div><span class=\"k\">ProxyServer</span><span class=\"v\">http=127.0.0.1:7890;https=&lt;x&gt;</span></div>"
            "<div><span class=\"k\">Override</span><span class=\"v\">localhost;127.*;&lt;local&gt;</span></div>"
            "<div><span class=\"k\">AutoConfigURL</span><span class=\"v\">http://pac/?a=1&amp;b=&quot;2&quot;</span>"
            "</div></div>");
  // The flag is written as 1 or 0, not as true or false. The other fields were compared in full
  // above, so a search for this pair is enough.
  proxy.proxy_enable = false;
  EXPECT_NE(wininet_proxy_markup(proxy).find("<span class=\"k\">ProxyEnable</span><span class=\"v\">0</span>"),
            std::string::npos);
}

TEST(DetailTables, WinHttpTextBreaksAtLineFeedsDropsCarriageReturnsAndEscapesOnce) {
  ProxySettings proxy;
  // Each CR LF pair gives one break, not two, and the lone carriage return at the end vanishes
  // without one. The breaks themselves must stay unescaped while the text around them is escaped
  // exactly once.
  proxy.winhttp_text =
      "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Proxy Server(s) :  <127.0.0.1:7890> & \"x\"\r\n"
      "    Bypass List     :  <local>\r";
  EXPECT_EQ(winhttp_proxy_markup(proxy),
            "<div class=\"mono\"><br>Current WinHTTP proxy settings:<br><br>    Proxy Server(s) :  "
            "&lt;127.0.0.1:7890&gt; &amp; &quot;x&quot;<br>    Bypass List     :  &lt;local&gt;</div>");
  // Empty text still gives the block with nothing in it, not the "no data" markup of the tables.
  proxy.winhttp_text = "";
  EXPECT_EQ(winhttp_proxy_markup(proxy), "<div class=\"mono\"></div>");
}

TEST(DetailTables, ProxyPasswordsShowAsStarsInBothProxySections) {
  ProxySettings proxy;
  proxy.proxy_enable = true;
  // The user name is replaced together with the password, separately for each entry of the list,
  // and protocol prefix, host and port remain. The second password contains a slash and a hash, so
  // neither character may be taken as the end of the part before the "@".
  proxy.proxy_server = "http=ops:Pr0xyPw@127.0.0.1:7890;socks=socks5://u:So/ck#Pw@127.0.0.1:7891";
  // In this field the credentials are dropped without leaving stars, unlike in the server list.
  // The leading tab must not hide the URL from the masking, and it is kept in the output.
  proxy.auto_config_url = "\thttp://u:Pac/Pw@pac.example/p.pac";
  // Here the server list is embedded in free text, after a label and spaces. The entry without
  // credentials passes through unchanged, and the final line feed leaves a break at the end.
  proxy.winhttp_text = "    Proxy Server(s) :  http=ops:WinHttpPw@10.0.0.1:8080;https=10.0.0.1:8443\r\n"
                       "    Bypass List     :  <local>\r\n";
  const std::string wininet = wininet_proxy_markup(proxy);
  EXPECT_NE(wininet.find("<span class=\"k\">ProxyServer</span><span class=\"v\">"
                         "http=***@127.0.0.1:7890;socks=socks5://***@127.0.0.1:7891</span>"),
            std::string::npos)
      << wininet;
  EXPECT_NE(wininet.find("<span class=\"k\">AutoConfigURL</span><span class=\"v\">\thttp://pac.example/p.pac</span>"),
            std::string::npos)
      << wininet;
  EXPECT_EQ(winhttp_proxy_markup(proxy),
            "<div class=\"mono\">    Proxy Server(s) :  http=***@10.0.0.1:8080;https=10.0.0.1:8443<br>"
            "    Bypass List     :  &lt;local&gt;<br></div>");
  for (const std::string& markup : {wininet, winhttp_proxy_markup(proxy)})
    for (const char* password : {"Pr0xyPw", "Ck#Pw", "Pac/Pw", "WinHttpPw", "ops:"})
      EXPECT_EQ(markup.find(password), std::string::npos) << password;
}

TEST(DetailTables, TwelveClosedSectionsInPageOrder) {
  fake::reset();
  const auto sections = detail_sections(Facts{});
  std::vector<std::string> titles;
  for (const auto& s : sections) titles.push_back(s.title);
  // Comparing the whole list pins the number of sections as well as their order, so a new or
  // renamed section has to be entered here and in the empty-page test below.
  EXPECT_EQ(titles, (std::vector<std::string>{"Adapters", "IP configuration", "DNS servers", "Default routes IPv4",
                                              "Default routes IPv6", "Egress selection (effective metric)",
                                              "Proxy / tunnel / VPN processes", "Proxy listening ports",
                                              "Gateway reachability", "Internet reachability",
                                              "Windows proxy (WinINET)", "WinHTTP proxy"}));
}

// Every table of an empty Facts is "no data", except the two fixed
// reachability rows, the key/value blocks and the route-source row.
TEST(ReportSections, EmptyFactsGiveNoDataEverywhereButTheFixedRows) {
  fake::reset();
  const Facts facts;
  // Rebuilds the wrapper around a section; without an open attribute the browser shows it
  // collapsed. Title and content are inserted as they are, so a title with special characters
  // would have to be passed in already escaped.
  const auto section = [](std::string title, std::string inner) {
    return "<details><summary>" + title + "</summary><div class=\"dbody\">" + inner + "</div></details>";
  };
  const std::string expected =
      section("Adapters", kNoData) + section("IP configuration", kNoData) + section("DNS servers", kNoData) +
      section("Default routes IPv4", kNoData) + section("Default routes IPv6", kNoData) +
      section("Egress selection (effective metric)", kNoData) + section("Proxy / tunnel / VPN processes", kNoData) +
      section("Proxy listening ports", kNoData) + section("Gateway reachability", kNoData) +
      section("Internet reachability",
              "<table><thead><tr><th>Dest</th><th>Result</th><th>Egress</th><th>Src</th></tr></thead><tbody>"
              "<tr><td>223.5.5.5 (IPv4)</td><td>FAIL</td><td></td><td></td></tr>"
              "<tr><td>2400:3200::1 (IPv6)</td><td>FAIL</td><td></td><td></td></tr></tbody></table>") +
      section("Windows proxy (WinINET)",
              "<div class=\"kv\"><div><span class=\"k\">ProxyEnable</span><span class=\"v\">0</span></div>"
              "<div><span class=\"k\">ProxyServer</span><span class=\"v\"></span></div>"
              "<div><span class=\"k\">Override</span><span class=\"v\"></span></div>"
              "<div><span class=\"k\">AutoConfigURL</span><span class=\"v\"></span></div></div>") +
      section("WinHTTP proxy", "<div class=\"mono\"></div>") +
      section("V5.2 adapter role assessment", kNoData) +
      section("V5.2 proxy candidate processes (entity-level)", kNoData) +
      section("V5.2 all local listener inventory (audit / collapsed)", kNoData) +
      section("V5.2 interception drivers / services", kNoData) +
      section("V5.2 active route/source consistency probe",
              "<table><thead><tr><th>Target</th><th>Connected</th><th>FindNetRouteIf</th><th>SocketSourceIf</th>"
              "<th>Source</th><th>Mismatch</th></tr></thead><tbody>"
              "<tr><td></td><td>false</td><td>0</td><td>0</td><td></td><td>false</td></tr></tbody></table>") +
      section("V5.2 raw interception evidence assessment",
              "<div class=\"kv\"><div><span class=\"k\">Raw evidence level</span><span class=\"v\">NONE</span></div>"
              "<div><span class=\"k\">Score</span><span class=\"v\">0</span></div>"
              "<div><span class=\"k\">Signals</span><span class=\"v\"></span></div></div>");
  // The detail sections come first and the evidence sections follow with no separator. One
  // comparison over both therefore also catches extra output between sections.
  EXPECT_EQ(render_sections(detail_sections(facts)) + render_sections(evidence_sections(facts)), expected);
}

}  // namespace
}  // namespace qv
