// The console summary, written to a string and read back line for line.
// The expected lines are written out by hand from the section templates:
// every column width, label and trailing blank is part of what is checked.
#include "driver/console_summary.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "probe/probe_targets.h"
#include "tests/fake_win/fake_win.h"
#include "tests/fixtures/ipv4_egress_host.h"

namespace qv {
namespace {

const std::string kRule(30, '=');

// Each line followed by "\n".
std::string lines(std::initializer_list<std::string> texts) {
  std::string out;
  for (const std::string& text : texts) out += text + "\n";
  return out;
}

// The text between a section's heading and the next heading (or the end).
std::string section(const std::string& out, const std::string& title) {
  const std::string heading = "\n" + kRule + "\n  " + title + "\n" + kRule + "\n";
  const std::size_t at = out.find(heading);
  if (at == std::string::npos) return "<no section " + title + ">";
  const std::size_t body = at + heading.size();
  const std::size_t next = out.find("\n" + kRule + "\n  ", body);
  return out.substr(body, next == std::string::npos ? std::string::npos : next - body);
}

std::string summary_of(const Facts& facts) {
  std::string out;
  print_console_summary(facts, out);
  return out;
}

Adapter make_adapter(std::string name, std::string description, std::uint32_t if_index, std::uint32_t if_type,
                     std::uint64_t speed, bool up) {
  Adapter adapter;
  adapter.friendly_name = std::move(name);
  adapter.description = std::move(description);
  adapter.if_index = if_index;
  adapter.if_type = if_type;
  adapter.transmit_link_speed = speed;
  adapter.oper_up = up;
  return adapter;
}

RouteEntry route(std::string destination, std::string next_hop, std::uint32_t if_index, std::uint32_t metric,
                 AddressFamily family, std::uint8_t prefix_length) {
  return RouteEntry{std::move(destination), std::move(next_hop), if_index, metric, family, prefix_length};
}

constexpr const char* kCjkName = "\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91 2";  // "以太网 2": 5 code points, 11 bytes

// A host with an up Ethernet adapter (the egress), a down Wi-Fi adapter, a
// VPN adapter with a CJK name, an adapter whose name is longer than its
// column, and the loopback interface.
Facts lab_host_facts() {
  Facts facts = test::ipv4_egress_host({"Ethernet", 12, "192.168.1.23", "192.168.1.1"});

  Adapter ethernet = make_adapter("Ethernet", "Intel(R) Ethernet Connection (7) I219-V", 12, 6, 1'000'000'000, true);
  ethernet.dhcp_enabled = true;
  ethernet.ipv4_metric = 25;
  ethernet.ipv4_addresses = {{"192.168.1.23", 24}};
  ethernet.ipv6_addresses = {{"fe80::1c2d:3e4f:5a6b:7c8d", 64}, {"2001:db8:10::23", 64}, {"fd00::23", 64}};
  ethernet.gateways = {"192.168.1.1", "fe80::1"};
  ethernet.dns_servers = {"192.168.1.1", "2001:db8::53", "8.8.8.8"};

  Adapter wifi = make_adapter("Wi-Fi", "Intel(R) Wi-Fi 6 AX201 160MHz", 7, 71, 866'700'000, false);
  wifi.dhcp_enabled = true;
  wifi.ipv4_metric = 35;
  wifi.ipv6_addresses = {{"fe80::aa", 64}};
  wifi.dns_servers = {"192.168.0.1"};

  Adapter vpn = make_adapter(kCjkName, "TAP-Windows Adapter V9", 5, 6, 100'000'000, true);
  vpn.ipv4_metric = 5;
  vpn.ipv4_addresses = {{"10.8.0.6", 24}, {"10.8.0.7", 24}};
  vpn.gateways = {"10.8.0.1"};
  vpn.dns_servers = {"10.8.0.1"};

  Adapter hyperv = make_adapter("vEthernet (Default Switch) Hyper-V Internal", "Hyper-V Virtual Ethernet Adapter", 30,
                                6, 10'000'000'000, true);

  Adapter loopback = make_adapter("Loopback Pseudo-Interface 1", "Software Loopback Interface 1", 1, 24, 1'073'741'824,
                                  true);
  loopback.ipv4_addresses = {{"127.0.0.1", 8}};
  loopback.ipv6_addresses = {{"::1", 128}};

  facts.adapters = {ethernet, wifi, vpn, hyperv, loopback};

  facts.routes = {
      route("0.0.0.0", "192.168.1.1", 12, 10, AddressFamily::IPv4, 0),
      route("10.0.0.0", "0.0.0.0", 5, 5, AddressFamily::IPv4, 8),     // not a default route
      route("0.0.0.0", "10.8.0.1", 5, 20, AddressFamily::IPv4, 0),
      route("0.0.0.0", "0.0.0.0", 5, 1, AddressFamily::IPv4, 1),      // 0.0.0.0/1: not a default route either
      route("0.0.0.0", "172.16.0.1", 99, 35, AddressFamily::IPv4, 0),  // no adapter has index 99
      route("::", "fe80::1", 12, 256, AddressFamily::IPv6, 0),
      route("::", "2001:db8:ffff::1", 41, 512, AddressFamily::IPv6, 0),
      route("::", "::", 1, 256, AddressFamily::IPv6, 128),            // not a default route
  };

  facts.proxy.proxy_enable = true;
  facts.proxy.proxy_server = "127.0.0.1:7890";
  facts.proxy.proxy_override = "localhost;127.*;<local>";
  facts.proxy.winhttp_text = "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Direct access (no proxy server).\r\n\r\n";

  facts.proxy_processes = {ProcessEntry{"clash-verge", "", "", 4312}, ProcessEntry{"mihomo", "", "", 4400}};
  facts.processes_by_pid[4312] = ProcessEntry{"clash-verge", "", "", 4312};
  facts.processes_by_pid[4400] = ProcessEntry{"mihomo", "", "", 4400};
  facts.tcp_listeners = {TcpSocketEntry{"127.0.0.1", "0.0.0.0", 2, 4400, 7890, 0},
                         TcpSocketEntry{"::", "::", 2, 31337, 49664, 0}};

  facts.gateway_probes = {GatewayProbe{"192.168.1.1", "IPv4", "OK", 12}, GatewayProbe{"fe80::1", "IPv6", "FAIL", 12}};

  CampusFacts& campus = facts.campus;
  campus.reachable = {{"10.248.98.30", true}, {"10.248.98.31", false}, {"10.248.1.1", true}};
  campus.route_adapters = {{"10.248.98.30", "Ethernet"}, {"10.248.98.31", "Ethernet"}, {"10.248.1.1", kCjkName}};
  campus.portal_ok = true;
  campus.portal_title = "Kep Campus Login";
  campus.online = true;
  campus.user_name = "u1";
  campus.online_ip = "10.2.3.4";
  campus.sum_bytes = "123";
  campus.sum_seconds = "3600";
  campus.dns = {{"10.248.1.1", CampusDnsAnswer{"198.18.0.7", "proxy", true}},
                {"10.248.1.2", CampusDnsAnswer{"220.181.38.150", "direct", true}}};
  campus.api_ok = true;
  campus.api_status = 404;
  return facts;
}

class ConsoleSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    // clash-verge still runs; mihomo has ended since collection.
    fake::state().process_images[4312] =
        ProcessEntry{"clash-verge.exe", "C:\\Program Files\\Clash Verge\\clash-verge.exe", "", 4312};
  }
  void TearDown() override { fake::reset(); }
};

TEST_F(ConsoleSummaryTest, CampusSettingsAreTheAddressesTheseLinesExpect) {
  // The expected campus lines below are written for these settings.
  EXPECT_EQ(probe_targets::kCampusPortal, "10.248.98.30");
  EXPECT_EQ(probe_targets::kCampusApi, "10.248.98.31");
  EXPECT_EQ(probe_targets::kCampusResolver1, "10.248.1.1");
  EXPECT_EQ(probe_targets::kCampusResolver2, "10.248.1.2");
  EXPECT_EQ(probe_targets::kPublicProbeV4, "223.5.5.5");
  EXPECT_EQ(probe_targets::kPublicProbeV6, "2400:3200::1");
}

TEST_F(ConsoleSummaryTest, EmptyFactsGiveEveryHeadingInOrderWithTheNoneLines) {
  const std::string h = kRule + "\n";
  auto heading = [&](const std::string& title) { return "\n" + h + "  " + title + "\n" + h; };
  const std::string expected =
      heading("1. Physical links & tunnels") +
      "State  Name                               MediaType       Speed      Description\n"
      "  [x] = Up   [ ] = Down\n" +
      heading("2. IP config (IPv4 / public IPv6 / Gateway)") +
      heading("3. DNS servers") +
      "Interface                          DHCP       DNS\n" +
      heading("4. Windows proxy (WinINET)") +
      "  ProxyEnable   : 0\n"
      "  ProxyServer   : \n"
      "  ProxyOverride : \n"
      "  AutoConfigURL : \n"
      "  AutoDetect    : 0\n" +
      heading("5. WinHTTP proxy") +
      heading("6. Default routes") +
      "  IPv4:\n"
      "  IPv6:\n" +
      heading("6b. Default egress (effective metric, lower wins)") +
      "  IPv4 egress -> none\n"
      "  IPv6 egress -> none\n" +
      heading("7. Proxy / Tunnel / VPN processes") +
      "  none found\n" +
      heading("8. Local listening ports (all owners; proxy scoring later)") +
      "  none found\n" +
      heading("9. Gateway reachability") +
      heading("10. Internet reachability (IPv4 / IPv6)") +
      "  223.5.5.5   IPv4 : FAIL\n"
      "      egress ->   src \n"
      "  2400:3200::1 IPv6 : FAIL\n"
      "      egress ->   src \n" +
      heading("11. Kep campus infra (KepConnected targets)") +
      "  10.248.98.30    FAIL\n"
      "      via none\n"
      "  10.248.98.31    FAIL\n"
      "      via none\n"
      "  10.248.1.1      FAIL\n"
      "      via none\n"
      "  10.248.1.2      FAIL\n"
      "      via none\n"
      "  Portal 10.248.98.30 HTTP : FAIL\n"
      "      title = \n"
      "  Login 10.248.98.30 rad_user_info : FAIL\n"
      "      (no reply)\n"
      "  DNS 10.248.1.1      FAIL\n"
      "      -> \n"
      "  DNS 10.248.1.2      FAIL\n"
      "      -> \n"
      "  API 10.248.98.31:8800 HTTP : FAIL\n";
  EXPECT_EQ(summary_of(Facts{}), expected);
}

TEST_F(ConsoleSummaryTest, SummaryAppendsToWhatTheStringHolds) {
  std::string out = "before\n";
  print_console_summary(Facts{}, out);
  EXPECT_EQ(out.rfind("before\n\n" + kRule + "\n  1. Physical links & tunnels\n", 0), 0u);
}

TEST_F(ConsoleSummaryTest, PhysicalLinksPadNamesByCodePointsAndPrintLongNamesWhole) {
  EXPECT_EQ(section(summary_of(lab_host_facts()), "1. Physical links & tunnels"),
            lines({
                "State  Name                               MediaType       Speed      Description",
                "[x]    Ethernet                           802.3           1 Gbps     Intel(R) Ethernet Connection (7) I219-V",
                "[ ]    Wi-Fi                              Native 802.11   866.7 Mbps Intel(R) Wi-Fi 6 AX201 160MHz",
                "[x]    \xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91 2                              802.3           100 Mbps   TAP-Windows Adapter V9",
                "[x]    vEthernet (Default Switch) Hyper-V Internal 802.3           10 Gbps    Hyper-V Virtual Ethernet Adapter",
                "[x]    Loopback Pseudo-Interface 1        Loopback        1.1 Gbps   Software Loopback Interface 1",
                "  [x] = Up   [ ] = Down",
            }));
}

TEST_F(ConsoleSummaryTest, IpConfigListsAdaptersWithAddressesAndOnlyPublicIpv6) {
  // Wi-Fi is down but has a link-local address: its name line only. The
  // Hyper-V adapter has no address at all and is left out.
  EXPECT_EQ(section(summary_of(lab_host_facts()), "2. IP config (IPv4 / public IPv6 / Gateway)"),
            lines({
                "  Ethernet  (ifIndex 12)",
                "    IPv4      : 192.168.1.23",
                "    IPv6(glob): 2001:db8:10::23",
                "    Gateway   : 192.168.1.1, fe80::1",
                "  Wi-Fi  (ifIndex 7)",
                "  \xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91 2  (ifIndex 5)",
                "    IPv4      : 10.8.0.6, 10.8.0.7",
                "    Gateway   : 10.8.0.1",
                "  Loopback Pseudo-Interface 1  (ifIndex 1)",
                "    IPv4      : 127.0.0.1",
            }));
}

TEST_F(ConsoleSummaryTest, DnsServersOfUpAdaptersIpv4OnlyWithTrailingBlanksWhenNone) {
  EXPECT_EQ(section(summary_of(lab_host_facts()), "3. DNS servers"),
            lines({
                "Interface                          DHCP       DNS",
                "Ethernet                           Enabled    192.168.1.1, 8.8.8.8",
                "\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91 2                              Disabled   10.8.0.1",
                "vEthernet (Default Switch) Hyper-V Internal Disabled   ",
                "Loopback Pseudo-Interface 1        Disabled   ",
            }));
}

TEST_F(ConsoleSummaryTest, ProxySettingsAndWinHttpTextAsStored) {
  const std::string out = summary_of(lab_host_facts());
  EXPECT_EQ(section(out, "4. Windows proxy (WinINET)"),
            lines({
                "  ProxyEnable   : 1",
                "  ProxyServer   : 127.0.0.1:7890",
                "  ProxyOverride : localhost;127.*;<local>",
                "  AutoConfigURL : ",
                "  AutoDetect    : 0",
            }));
  // The command's own lines, each CR LF one line feed, nothing added.
  EXPECT_EQ(section(out, "5. WinHTTP proxy"),
            "\nCurrent WinHTTP proxy settings:\n\n    Direct access (no proxy server).\n\n");
}

TEST_F(ConsoleSummaryTest, AnActiveSystemProxyNamesItsOwnerAndThePacUrlShowsNoPassword) {
  Facts facts = lab_host_facts();
  facts.proxy.system_proxy_active = true;
  facts.proxy.auto_config_url = "http://user:pass@pac.example/p.pac";
  facts.proxy.endpoints = {SystemProxyEndpoint{"127.0.0.1:7890", 7890, true}};
  facts.proxy.owner_name = "mihomo";
  facts.proxy.owner_pid = "4400";
  EXPECT_EQ(section(summary_of(facts), "4. Windows proxy (WinINET)"),
            lines({
                "  ProxyEnable   : 1",
                "  ProxyServer   : 127.0.0.1:7890",
                "  ProxyOverride : localhost;127.*;<local>",
                "  AutoConfigURL : http://pac.example/p.pac",
                "  AutoDetect    : 0",
                "  Owner         : mihomo (pid 4400)",
            }));
}

TEST_F(ConsoleSummaryTest, ProxyPasswordsShowAsStarsInSectionsFourAndFive) {
  Facts facts = lab_host_facts();
  facts.proxy.system_proxy_active = true;
  facts.proxy.proxy_server = "http=ops:Pr0xyPw@127.0.0.1:7890;socks=socks5://u:So/ck#Pw@127.0.0.1:7891";
  facts.proxy.auto_config_url = " http:\\\\u:PacPw@pac.example\\p.pac";
  facts.proxy.endpoints = {SystemProxyEndpoint{"http=ops:Pr0xyPw@127.0.0.1:7890", 7890, true}};
  facts.proxy.owner_name = "mihomo";
  facts.proxy.owner_pid = "4400";
  facts.proxy.winhttp_text =
      "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Proxy Server(s) :  http=ops:WinHttpPw@10.0.0.1:8080;"
      "https=10.0.0.1:8443\r\n    Bypass List     :  <local>\r\n\r\n";
  const std::string out = summary_of(facts);
  EXPECT_EQ(section(out, "4. Windows proxy (WinINET)"),
            lines({
                "  ProxyEnable   : 1",
                "  ProxyServer   : http=***@127.0.0.1:7890;socks=socks5://***@127.0.0.1:7891",
                "  ProxyOverride : localhost;127.*;<local>",
                "  AutoConfigURL :  http:\\\\pac.example\\p.pac",
                "  AutoDetect    : 0",
                "  Owner         : mihomo (pid 4400)",
            }));
  EXPECT_NE(section(out, "5. WinHTTP proxy").find("Proxy Server(s) :  http=***@10.0.0.1:8080;https=10.0.0.1:8443"),
            std::string::npos);
  for (const char* password : {"Pr0xyPw", "Ck#Pw", "PacPw", "WinHttpPw", "ops:"})
    EXPECT_EQ(out.find(password), std::string::npos) << password;
}

TEST_F(ConsoleSummaryTest, AnActiveSystemProxyWithoutOwnerSaysWhy) {
  const struct {
    std::vector<SystemProxyEndpoint> endpoints;
    const char* line;
  } cases[] = {
      {{}, "  Owner         : none found (no entry names a port)"},
      {{{"http=10.0.0.5:3128", 3128, false}}, "  Owner         : none found (no endpoint is listening)"},
      {{{"http=10.0.0.5:3128", 3128, false}, {"https=127.0.0.1:7890", 7890, true}},
       "  Owner         : none found (the listening process is not known)"},
  };
  for (const auto& c : cases) {
    Facts facts = lab_host_facts();
    facts.proxy.system_proxy_active = true;
    facts.proxy.endpoints = c.endpoints;
    const std::string body = section(summary_of(facts), "4. Windows proxy (WinINET)");
    EXPECT_NE(body.find("  AutoDetect    : 0\n" + std::string(c.line) + "\n"), std::string::npos) << body;
  }
}

TEST_F(ConsoleSummaryTest, TheInventoryEndsSectionFourOnlyWhenItRan) {
  Facts facts = lab_host_facts();
  facts.proxy.system_proxy_active = true;
  facts.proxy.endpoints = {SystemProxyEndpoint{"127.0.0.1:7890", 7890, false}};
  const std::string settings = lines({
      "  ProxyEnable   : 1",
      "  ProxyServer   : 127.0.0.1:7890",
      "  ProxyOverride : localhost;127.*;<local>",
      "  AutoConfigURL : ",
      "  AutoDetect    : 0",
      "  Owner         : none found (no endpoint is listening)",
  });
  // Hits kept but the search not run: nothing is shown.
  facts.proxy.inventory = {{"installdir", "Clash Verge", "C:\\Program Files\\Clash Verge"}};
  EXPECT_EQ(section(summary_of(facts), "4. Windows proxy (WinINET)"), settings);

  facts.proxy.inventory_searched = true;
  facts.proxy.inventory = {
      {"uninstall", "Clash Verge", "C:\\Program Files\\Clash Verge"},
      {"autostart", "Verge\x1b[2J", "\"C:\\clash.exe\"\r\n  Inventory     : 0 hit(s)"},
      {"config:7890", "clash_win", "C:\\Users\\lab\\AppData\\Roaming\\clash_win\\config.yaml"},
  };
  EXPECT_EQ(section(summary_of(facts), "4. Windows proxy (WinINET)"),
            settings + lines({
                           "  Inventory     : 3 hit(s)",
                           "    uninstall  Clash Verge  C:\\Program Files\\Clash Verge",
                           "    autostart  Verge\xEF\xBF\xBD[2J  \"C:\\clash.exe\"\xEF\xBF\xBD\xEF\xBF\xBD  Inventory     : 0 hit(s)",
                           "    config:7890  clash_win  C:\\Users\\lab\\AppData\\Roaming\\clash_win\\config.yaml",
                       }));

  facts.proxy.inventory.clear();
  EXPECT_EQ(section(summary_of(facts), "4. Windows proxy (WinINET)"), settings + lines({"  Inventory     : none found"}));
}

TEST_F(ConsoleSummaryTest, DefaultRoutesOfBothFamiliesInRouteOrder) {
  EXPECT_EQ(section(summary_of(lab_host_facts()), "6. Default routes"),
            lines({
                "  IPv4:",
                "    ifIndex 12   Ethernet                           192.168.1.1      metric 10",
                "    ifIndex 5    \xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91 2                              10.8.0.1         metric 20",
                "    ifIndex 99                                      172.16.0.1       metric 35",
                "  IPv6:",
                "    ifIndex 12   Ethernet                           fe80::1          metric 256",
                "    ifIndex 41                                      2001:db8:ffff::1 metric 512",
            }));
}

TEST_F(ConsoleSummaryTest, AnIpv6DefaultRouteNamesAnAdapterWithoutIpv4ByItsIpv6Index) {
  // Interface 41 is the IPv6 index of an adapter without IPv4 (index 0); an
  // IPv4 route never finds an adapter that way.
  Facts facts = lab_host_facts();
  Adapter teredo = make_adapter("Teredo Tunneling Pseudo-Interface", "Teredo", 0, 131, 0, true);
  teredo.ipv6_if_index = 41;
  facts.adapters.push_back(teredo);
  facts.routes.push_back(route("0.0.0.0", "10.41.0.1", 41, 50, AddressFamily::IPv4, 0));
  EXPECT_EQ(section(summary_of(facts), "6. Default routes"),
            lines({
                "  IPv4:",
                "    ifIndex 12   Ethernet                           192.168.1.1      metric 10",
                "    ifIndex 5    \xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91 2                              10.8.0.1         metric 20",
                "    ifIndex 99                                      172.16.0.1       metric 35",
                "    ifIndex 41                                      10.41.0.1        metric 50",
                "  IPv6:",
                "    ifIndex 12   Ethernet                           fe80::1          metric 256",
                "    ifIndex 41   Teredo Tunneling Pseudo-Interface  2001:db8:ffff::1 metric 512",
            }));
}

TEST_F(ConsoleSummaryTest, DefaultEgressSortsByEffectiveMetricAndMarksTheEgressInterface) {
  // 25 on interface 5 first; the egress (interface 12) is marked although it
  // is not the first row; the route without an adapter keeps its own metric.
  EXPECT_EQ(section(summary_of(lab_host_facts()), "6b. Default egress (effective metric, lower wins)"),
            lines({
                "        25     \xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91 2                              10.8.0.1         ifIndex 5",
                "    >>  35     Ethernet                           192.168.1.1      ifIndex 12",
                "        35                                        172.16.0.1       ifIndex 99",
                "  IPv4 egress -> Ethernet (ifIndex 12)  src 192.168.1.23  via 192.168.1.1",
                "  IPv6 egress -> none",
            }));
}

TEST_F(ConsoleSummaryTest, DefaultRouteRowsComeInRouteOrderWithEffectiveMetrics) {
  const std::vector<DefaultRouteRow> expected = {
      {">>", "Ethernet", "192.168.1.1", 35, 12},
      {"", kCjkName, "10.8.0.1", 25, 5},
      {"", "", "172.16.0.1", 35, 99},
  };
  EXPECT_EQ(next_ipv4_default_egress(lab_host_facts()), expected);
}

TEST_F(ConsoleSummaryTest, NoMarkerWithoutAnIpv4BestRoute) {
  // Without a best route the egress index reads 0; a route on index 0 is not
  // the selected egress.
  Facts facts;
  facts.routes = {route("0.0.0.0", "192.168.1.1", 0, 10, AddressFamily::IPv4, 0)};
  facts.egress.ipv4_gateway = "192.168.1.1";
  ASSERT_EQ(next_ipv4_default_egress(facts).size(), 1u);
  EXPECT_EQ(next_ipv4_default_egress(facts)[0].marker, "");
  facts.egress.best_route_v4 = BestRoute{"192.168.1.1", "192.168.1.23", 0, AddressFamily::IPv4};
  EXPECT_EQ(next_ipv4_default_egress(facts)[0].marker, ">>");
}

TEST_F(ConsoleSummaryTest, ASecondDefaultGatewayOnTheEgressInterfaceIsNotMarked) {
  // 192.168.77.254 is a default route of the egress interface too, with the
  // lower metric, but the egress leaves toward 192.168.77.1.
  Facts facts = test::ipv4_egress_host({"Ethernet", 2, "192.168.77.10", "192.168.77.1"});
  Adapter ethernet = make_adapter("Ethernet", "", 2, 6, 0, true);
  ethernet.ipv4_metric = 25;
  facts.adapters = {ethernet};
  facts.routes = {route("0.0.0.0", "192.168.77.254", 2, 0, AddressFamily::IPv4, 0),
                  route("0.0.0.0", "192.168.77.1", 2, 5, AddressFamily::IPv4, 0)};
  facts.gateway_probes = {GatewayProbe{"192.168.77.1", "IPv4", "OK", 2},
                          GatewayProbe{"192.168.77.254", "IPv4", "FAIL", 2}};
  EXPECT_EQ(section(summary_of(facts), "6b. Default egress (effective metric, lower wins)"),
            lines({
                "        25     Ethernet                           192.168.77.254   ifIndex 2",
                "    >>  30     Ethernet                           192.168.77.1     ifIndex 2",
                "  IPv4 egress -> Ethernet (ifIndex 2)  src 192.168.77.10  via 192.168.77.1",
                "  IPv6 egress -> none",
            }));
}

struct EgressOrderCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> adapters;  // if_index, ipv4 metric
  std::vector<RouteEntry> routes;
  std::uint32_t egress_if_index;
  std::string egress_gateway;
  std::vector<std::string> expected;
};

class DefaultEgressOrderTest : public ::testing::TestWithParam<EgressOrderCase> {};

TEST_P(DefaultEgressOrderTest, RowsSortStablyByEffectiveMetricThenInterface) {
  fake::reset();
  const EgressOrderCase& c = GetParam();
  Facts facts;
  for (const auto& [if_index, metric] : c.adapters) {
    Adapter adapter = make_adapter("nic" + std::to_string(if_index), "", if_index, 6, 0, true);
    adapter.ipv4_metric = metric;
    facts.adapters.push_back(adapter);
  }
  facts.routes = c.routes;
  facts.egress.best_route_v4 = BestRoute{"", "", c.egress_if_index, AddressFamily::IPv4};
  facts.egress.egress_if_index = c.egress_if_index;
  facts.egress.adapter_name = "nic" + std::to_string(c.egress_if_index);
  facts.egress.ipv4_gateway = c.egress_gateway;
  std::vector<std::string> expected = c.expected;
  expected.push_back("  IPv4 egress -> nic" + std::to_string(c.egress_if_index) + " (ifIndex " +
                     std::to_string(c.egress_if_index) + ")  src   via " + c.egress_gateway);
  expected.push_back("  IPv6 egress -> none");
  std::string want;
  for (const std::string& line : expected) want += line + "\n";
  EXPECT_EQ(section(summary_of(facts), "6b. Default egress (effective metric, lower wins)"), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultEgressOrderTest,
    ::testing::Values(
        EgressOrderCase{"LowerEffectiveMetricFirst",
                        {{12, 25}, {7, 5}},
                        {route("0.0.0.0", "192.168.1.1", 12, 10, AddressFamily::IPv4, 0), route("0.0.0.0", "10.0.0.1", 7, 20, AddressFamily::IPv4, 0)},
                        12, "192.168.1.1",
                        {"        25     nic7                               10.0.0.1         ifIndex 7",
                         "    >>  35     nic12                              192.168.1.1      ifIndex 12"}},
        EgressOrderCase{"EqualMetricsLowerInterfaceFirst",
                        {{12, 5}, {7, 5}},
                        {route("0.0.0.0", "192.168.1.1", 12, 25, AddressFamily::IPv4, 0), route("0.0.0.0", "10.0.0.1", 7, 25, AddressFamily::IPv4, 0)},
                        7, "10.0.0.1",
                        {"    >>  30     nic7                               10.0.0.1         ifIndex 7",
                         "        30     nic12                              192.168.1.1      ifIndex 12"}},
        EgressOrderCase{"EqualPairsKeepRouteOrder",
                        {{12, 25}},
                        {route("0.0.0.0", "192.168.1.254", 12, 10, AddressFamily::IPv4, 0),
                         route("0.0.0.0", "192.168.1.1", 12, 10, AddressFamily::IPv4, 0),
                         route("0.0.0.0", "192.168.1.100", 12, 10, AddressFamily::IPv4, 0)},
                        12, "192.168.1.1",
                        {"        35     nic12                              192.168.1.254    ifIndex 12",
                         "    >>  35     nic12                              192.168.1.1      ifIndex 12",
                         "        35     nic12                              192.168.1.100    ifIndex 12"}},
        EgressOrderCase{"MetricWiderThanItsColumnIsPrintedWhole",
                        {{3, 4'000'000'000u}},
                        {route("0.0.0.0", "10.1.1.1", 3, 4000, AddressFamily::IPv4, 0)},
                        3, "10.1.1.1",
                        {"    >>  4000004000 nic3                               10.1.1.1         ifIndex 3"}}),
    [](const ::testing::TestParamInfo<EgressOrderCase>& info) { return std::string(info.param.name); });

TEST_F(ConsoleSummaryTest, ManyEqualRowsKeepTheirRouteOrder) {
  // Enough rows that an unstable sort would reorder equal ones.
  Facts facts;
  facts.adapters = {make_adapter("nic", "", 12, 6, 0, true)};
  std::vector<std::string> expected;
  for (int i = 40; i > 0; --i) {
    const std::string hop = "10.0.0." + std::to_string(i);
    facts.routes.push_back(route("0.0.0.0", hop, 12, 10, AddressFamily::IPv4, 0));
    expected.push_back(hop);
  }
  const std::string body = section(summary_of(facts), "6b. Default egress (effective metric, lower wins)");
  std::vector<std::string> hops;
  for (std::size_t at = body.find("10.0.0."); at != std::string::npos; at = body.find("10.0.0.", at + 1))
    hops.push_back(body.substr(at, body.find(' ', at) - at));
  EXPECT_EQ(hops, expected);
}

TEST_F(ConsoleSummaryTest, ProxyProcessesShowTheImagePathAskedForNow) {
  EXPECT_EQ(section(summary_of(lab_host_facts()), "7. Proxy / Tunnel / VPN processes"),
            lines({
                "  clash-verge                  4312     C:\\Program Files\\Clash Verge\\clash-verge.exe",
                "  mihomo                       4400     ",
            }));
}

TEST_F(ConsoleSummaryTest, ListenersNameTheirProcessOrAQuestionMark) {
  EXPECT_EQ(section(summary_of(lab_host_facts()), "8. Local listening ports (all owners; proxy scoring later)"),
            lines({
                "  127.0.0.1                                7890     4400     mihomo",
                "  ::                                       49664    31337    ?",
            }));
}

TEST_F(ConsoleSummaryTest, GatewayProbesOfBothFamilies) {
  EXPECT_EQ(section(summary_of(lab_host_facts()), "9. Gateway reachability"),
            lines({
                "  192.168.1.1                             IPv4   ifIndex 12   OK",
                "  fe80::1                                 IPv6   ifIndex 12   FAIL",
            }));
}

TEST_F(ConsoleSummaryTest, InternetReachabilityWithAndWithoutAnEgress) {
  EXPECT_EQ(section(summary_of(lab_host_facts()), "10. Internet reachability (IPv4 / IPv6)"),
            lines({
                "  223.5.5.5   IPv4 : OK",
                "      egress -> Ethernet  src 192.168.1.23",
                "  2400:3200::1 IPv6 : FAIL",
                "      egress ->   src ",
            }));
}

TEST_F(ConsoleSummaryTest, AnIpv6EgressNamesItsOwnAdapterRouteAndGateway) {
  // The IPv6 egress leaves through another interface than the IPv4 one, so
  // each line must read the IPv6 fields.
  Facts facts = lab_host_facts();
  facts.egress.best_route_v6 = BestRoute{"2001:db8:ffff::1", "2001:db8:41::5", 41, AddressFamily::IPv6};
  facts.egress.ipv6_adapter_name = "Teredo Tunneling Pseudo-Interface";
  facts.egress.ipv6_source = "2001:db8:41::5";
  facts.egress.ipv6_gateway = "2001:db8:ffff::1";
  facts.egress.internet_reachable_v6 = true;
  const std::string out = summary_of(facts);
  const std::string egress = section(out, "6b. Default egress (effective metric, lower wins)");
  EXPECT_NE(egress.find(lines({
                "  IPv4 egress -> Ethernet (ifIndex 12)  src 192.168.1.23  via 192.168.1.1",
                "  IPv6 egress -> Teredo Tunneling Pseudo-Interface (ifIndex 41)  src 2001:db8:41::5  via 2001:db8:ffff::1",
            })),
            std::string::npos)
      << egress;
  EXPECT_EQ(section(out, "10. Internet reachability (IPv4 / IPv6)"),
            lines({
                "  223.5.5.5   IPv4 : OK",
                "      egress -> Ethernet  src 192.168.1.23",
                "  2400:3200::1 IPv6 : OK",
                "      egress -> Teredo Tunneling Pseudo-Interface  src 2001:db8:41::5",
            }));
}

TEST_F(ConsoleSummaryTest, CampusTargetsWithLoginAndAnInterceptedResolver) {
  EXPECT_EQ(section(summary_of(lab_host_facts()), "11. Kep campus infra (KepConnected targets)"),
            lines({
                "  10.248.98.30    OK",
                "      via Ethernet",
                "  10.248.98.31    FAIL",
                "      via Ethernet",
                "  10.248.1.1      OK",
                "      via \xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91 2",
                "  10.248.1.2      FAIL",
                "      via none",
                "  Portal 10.248.98.30 HTTP : OK",
                "      title = Kep Campus Login",
                "  Login 10.248.98.30 rad_user_info : OK",
                "      id = u1   ip = 10.2.3.4   sum_bytes = 123   sum_seconds = 3600",
                "  DNS 10.248.1.1      OK",
                "      -> 198.18.0.7 [proxy-intercepted]",
                "  DNS 10.248.1.2      OK",
                "      -> 220.181.38.150",
                "  API 10.248.98.31:8800 HTTP : OK",
                "      status = 404",
            }));
}

TEST_F(ConsoleSummaryTest, CampusFailuresAndTheTcpFallback) {
  Facts facts;
  facts.campus.portal_title = "Kep Portal";  // a page that failed with a status other than 200
  facts.campus.user_info_text = "not a record";
  facts.campus.dns = {{"10.248.1.1", CampusDnsAnswer{"", "", false}}};
  facts.campus.api_ok = true;  // the TCP connect answered, HTTP did not
  facts.campus.api_fallback_connect = true;
  const std::string body = section(summary_of(facts), "11. Kep campus infra (KepConnected targets)");
  EXPECT_NE(body.find(lines({"  Portal 10.248.98.30 HTTP : FAIL", "      title = Kep Portal",
                             "  Login 10.248.98.30 rad_user_info : FAIL", "      (unrecognized response shape)",
                             "  DNS 10.248.1.1      FAIL", "      -> ", "  DNS 10.248.1.2      FAIL", "      -> ",
                             "  API 10.248.98.31:8800 HTTP : OK", "      (fallback: tcp probe)"})),
            std::string::npos)
      << body;
}

TEST_F(ConsoleSummaryTest, OutsideTextsCannotBreakLinesOrSendEscapes) {
  // A portal title and an adapter name that try to forge a summary line and
  // to clear the screen: each control character shows as U+FFFD.
  Facts facts;
  facts.adapters = {make_adapter("Evil\n[x]    Fake\x1b[2J", "desc\r\n", 3, 6, 0, true)};
  facts.campus.portal_title = "Login\r\n  223.5.5.5   IPv4 : OK";
  const std::string out = summary_of(facts);
  EXPECT_EQ(section(out, "1. Physical links & tunnels"),
            lines({
                "State  Name                               MediaType       Speed      Description",
                "[x]    Evil\xEF\xBF\xBD[x]    Fake\xEF\xBF\xBD[2J               802.3           0 bps      desc\xEF\xBF\xBD\xEF\xBF\xBD",
                "  [x] = Up   [ ] = Down",
            }));
  EXPECT_NE(out.find("      title = Login\xEF\xBF\xBD\xEF\xBF\xBD  223.5.5.5   IPv4 : OK\n"), std::string::npos);
}

}  // namespace
}  // namespace qv
