#include "graph/app_node.h"

#include <gtest/gtest.h>

#include "graph/build_topology.h"
#include "graph_fixture.h"

namespace qv {
namespace {

using test::Edge;
using test::Row;

struct AppNodeTest : test::FakeWinTest {
  Facts facts;
  GraphContext context{facts};

  // Ethernet (12) is the carrier egress with its gateway; the other
  // adapters carry no selected route.
  void SetUp() override {
    test::FakeWinTest::SetUp();
    Adapter ethernet = test::make_adapter("Ethernet", 12, {"192.168.1.23"});
    ethernet.gateways = {"192.168.1.1"};
    Adapter wifi = test::make_adapter("Wi-Fi", 13, {"10.0.0.5"});
    Adapter loopback = test::make_adapter("Loopback Pseudo-Interface 1", 1, {"127.0.0.1"});
    Adapter lower_loopback = test::make_adapter("vEthernet (loopback lab)", 40, {}, false);
    Adapter meta = test::make_adapter("Meta", 25, {"198.18.0.1"});
    Adapter wintun = test::make_adapter("WinTun Down", 30, {}, false);
    Adapter backup = test::make_adapter("Ethernet 2", 14, {"192.168.2.9"});
    facts.adapters = {ethernet, wifi, loopback, lower_loopback, meta, wintun, backup};
    facts.adapter_assessments_by_if_index[12] = test::make_assessment(12, "Carrier", 0.95);
    facts.adapter_assessments_by_if_index[13] = test::make_assessment(13, "Carrier", 0.9);
    facts.adapter_assessments_by_if_index[25] = test::make_assessment(25, "Tunnel", 1.0, {"r1", "r2", "r3", "r4"});
    facts.adapter_assessments_by_if_index[30] = test::make_assessment(30, "SuspectedTunnel", 0.55);
    facts.adapter_assessments_by_if_index[14] = test::make_assessment(14, "Carrier", 0.9);

    PhysicalCandidate c12;
    c12.friendly_name = "Ethernet";
    c12.gateway = "192.168.1.1";
    c12.if_index = 12;
    c12.family = AddressFamily::IPv4;
    PhysicalCandidate c14 = c12;
    c14.friendly_name = "Ethernet 2";
    c14.gateway = "192.168.2.1";
    c14.if_index = 14;
    facts.physical_candidates = {c12, c14};

    facts.processes_by_pid[4100] = ProcessEntry{"mihomo", "", "", 4100};
    facts.processes_by_pid[4200] = ProcessEntry{"lanproxy", "", "", 4200};
    facts.local_addresses_normalized = {"192.168.1.23", "10.0.0.5", "198.18.0.1", "192.168.2.9"};
    facts.local_addresses_raw = {"localhost", "desk-01"};

    context.limits = GraphLimits{10, 90, 3};
    fake::state().pings["192.168.1.1"] = PingResult{true, 1};
    fake::state().pings["223.5.5.5"] = PingResult{true, 8};
  }

  void carrier_egress() {
    EgressFacts& egress = facts.egress;
    egress.best_route_v4 = BestRoute{"192.168.1.1", "192.168.1.23", 12, AddressFamily::IPv4};
    egress.adapter = facts.adapters[0];
    egress.assessment = facts.adapter_assessments_by_if_index[12];
    egress.adapter_name = "Ethernet";
    egress.ipv4_gateway = "192.168.1.1";
  }

  void tunnel_egress() {
    EgressFacts& egress = facts.egress;
    egress.best_route_v4 = BestRoute{"", "198.18.0.1", 25, AddressFamily::IPv4};
    egress.adapter = facts.adapters[4];
    egress.assessment = facts.adapter_assessments_by_if_index[25];
    egress.adapter_name = "Meta";
    egress.tunnel_like = true;
  }

  void listen(std::string address, std::uint16_t port, std::uint32_t pid) {
    facts.tcp_listeners.push_back(TcpSocketEntry{std::move(address), "0.0.0.0", kTcpStateListen, pid, port, 0});
  }

  std::vector<Edge> edges_from_app() const {
    std::vector<Edge> out;
    for (const GraphEdge& e : context.edges)
      if (e.from == "app") out.push_back(test::edge_of(e));
    return out;
  }
};

TEST_F(AppNodeTest, AdapterInventoryOfTheAdaptersWithoutASelectedRoute) {
  carrier_egress();
  add_application_root(context);
  const GraphNode* app = find_node(context, "app");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(std::tie(app->label, app->sub, app->kind, app->status),
            std::tie("Applications", "outbound connections \u00b7 traffic paths first", "source", ""));
  EXPECT_FALSE(app->sel);

  const NodeItem* inventory = test::find_row(context, "app", "adapter-inventory");
  ASSERT_NE(inventory, nullptr);
  EXPECT_EQ(test::row_of(*inventory), (Row{"adapter-inventory", "other adapters", "4", "",
                                           "collapsed inventory \u00b7 not a traffic hop", "prop"}));
  ASSERT_TRUE(inventory->detail);
  EXPECT_EQ(
      std::tie(inventory->detail->label, inventory->detail->sub, inventory->detail->kind, inventory->detail->status),
      std::tie("Other adapters", "inventory only \u00b7 not current traffic-path hops", "adapter", ""));
  // The selected egress (12), the candidate (14) and the capitalised
  // Loopback are left out.
  EXPECT_EQ(test::rows_of(inventory->detail->items),
            (std::vector<Row>{
                {"if-13", "adapter(up)", "Wi-Fi", "OK",
                 "up / no default route \u00b7 ifIndex 13 \u00b7 assessed Carrier 0.9", "prop"},
                {"if-40", "adapter", "vEthernet (loopback lab)", "DOWN", "disconnected \u00b7 ifIndex 40", "prop"},
                {"if-25", "tunnel", "Meta", "OK",
                 "available tunnel / no selected default route \u00b7 ifIndex 25 \u00b7 assessed Tunnel 1", "prop"},
                {"if-30", "adapter", "WinTun Down", "DOWN",
                 "disconnected \u00b7 ifIndex 30 \u00b7 assessed SuspectedTunnel 0.55", "prop"}}));
}

TEST_F(AppNodeTest, InventoryNamesAStandbyDefaultRouteAsNotSelected) {
  // Wi-Fi (13) is up and no physical candidate; its assessment tells
  // whether it holds a default route the system did not choose.
  struct Case {
    bool v4, v6;
    bool assessed;
    std::string meta;
  };
  const std::vector<Case> cases{
      {true, false, true, "default route not selected \u00b7 ifIndex 13 \u00b7 assessed AmbiguousRoute 0.5"},
      {false, true, true, "default route not selected \u00b7 ifIndex 13 \u00b7 assessed AmbiguousRoute 0.5"},
      {false, false, true, "up / no default route \u00b7 ifIndex 13 \u00b7 assessed AmbiguousRoute 0.5"},
      {false, false, false, "up / no default route \u00b7 ifIndex 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meta + (c.v6 ? " (IPv6)" : ""));
    Facts f = facts;
    f.adapters = {f.adapters[0], f.adapters[1]};
    f.adapter_assessments_by_if_index.erase(13);
    if (c.assessed) {
      AdapterAssessment a = test::make_assessment(13, "AmbiguousRoute", 0.5);
      a.has_default_route_v4 = c.v4;
      a.has_default_route_v6 = c.v6;
      f.adapter_assessments_by_if_index[13] = a;
    }
    GraphContext g{f};
    add_application_root(g);
    const NodeItem* inventory = test::find_row(g, "app", "adapter-inventory");
    ASSERT_TRUE(inventory && inventory->detail);
    EXPECT_EQ(test::rows_of(inventory->detail->items),
              (std::vector<Row>{{"if-13", "adapter(up)", "Wi-Fi", "OK", c.meta, "prop"}}));
  }
}

TEST_F(AppNodeTest, NoInventoryRowWithoutOtherAdapters) {
  facts.adapters = {facts.adapters[0], facts.adapters[2]};
  carrier_egress();
  add_application_root(context);
  EXPECT_FALSE(test::find_row(context, "app", "adapter-inventory"));
}

TEST_F(AppNodeTest, CarrierDefaultRouteIsDrawnThroughTheEgressChain) {
  carrier_egress();
  add_application_root(context);
  EXPECT_EQ(test::node_ids(context),
            (std::vector<std::string>{"app", "nic-12", "gw-12-ipv4-192_168_1_1", "isp-12-ipv4-192_168_1_1"}));
  const NodeItem* row = test::find_row(context, "app", "default");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(test::row_of(*row),
            (Row{"default", "default", "Ethernet", "OK", "selected route \u00b7 assessed carrier", "out"}));
  EXPECT_EQ(edges_from_app(),
            (std::vector<Edge>{{"app", "default", "nic-12", "main", 1.0, "OS selected default route", false}}));
  EXPECT_EQ(context.egress_ifindexes, (std::unordered_set<std::uint32_t>{12}));
  EXPECT_EQ(context.selected_routes, (TextSet{"12|IPv4|192.168.1.1"}));
}

TEST_F(AppNodeTest, TheSelectedRoutesShowThePublicEchoAsAnActiveProbe) {
  // The public echo is no established socket: the gateway's "internet" row
  // shows the probe, the ISP node only its probe row, no remote node exists,
  // and the hop beyond the gateway is broken exactly when the echo failed.
  struct Case {
    const char* name;
    AddressFamily family;
    bool answers;
  };
  for (const Case& c : {Case{"IPv4 answered", AddressFamily::IPv4, true}, Case{"IPv4 silent", AddressFamily::IPv4, false},
                        Case{"IPv6 answered", AddressFamily::IPv6, true},
                        Case{"IPv6 silent", AddressFamily::IPv6, false}}) {
    SCOPED_TRACE(c.name);
    fake::reset();
    Facts f = facts;
    const bool v6 = c.family == AddressFamily::IPv6;
    const std::string gateway = v6 ? "2408::1" : "192.168.1.1";
    const std::string probe = v6 ? "2400:3200::1" : "223.5.5.5";
    const std::string fam = v6 ? "ipv6" : "ipv4";
    const std::string label = v6 ? "IPv6" : "IPv4";
    const std::string slug = v6 ? "2408_1" : "192_168_1_1";
    if (v6) {
      // IPv6 alone, through the Wi-Fi carrier; its echo decided reachability.
      f.egress.best_route_v6 = BestRoute{gateway, "2408::5", 13, AddressFamily::IPv6};
      f.egress.ipv6_gateway = gateway;
      f.egress.internet_reachable_v6 = c.answers;
    } else {
      f.egress.best_route_v4 = BestRoute{gateway, "192.168.1.23", 12, AddressFamily::IPv4};
      f.egress.adapter = f.adapters[0];
      f.egress.assessment = f.adapter_assessments_by_if_index[12];
      f.egress.adapter_name = "Ethernet";
      f.egress.ipv4_gateway = gateway;
      f.egress.internet_reachable_v4 = c.answers;
    }
    fake::state().pings[gateway] = PingResult{true, 1};
    if (c.answers) fake::state().pings[probe] = PingResult{true, 8};
    GraphContext g{f};
    g.limits = GraphLimits{10, 90, 3};
    add_application_root(g);

    const std::string nic = v6 ? "nic-13" : "nic-12";
    const std::string gw = "gw-" + nic.substr(4) + "-" + fam + "-" + slug;
    const std::string isp = "isp-" + nic.substr(4) + "-" + fam + "-" + slug;
    EXPECT_EQ(test::node_ids(g), (std::vector<std::string>{"app", nic, gw, isp}));
    const std::string status = c.answers ? "OK" : "FAIL";
    const std::string latency = c.answers ? "8 ms" : "T/O";
    EXPECT_EQ(test::rows_of(g, gw),
              (std::vector<Row>{{"address", label, gateway, "OK", "1 ms", "addr"},
                                {"internet", "Internet", probe, status, "active probe", "out"},
                                {"ifindex", "ifIndex", nic.substr(4), "", "", "prop"}}));
    EXPECT_TRUE(test::find_row(g, gw, "internet")->probe);
    EXPECT_EQ(test::rows_of(g, isp), (std::vector<Row>{{"probe", label, probe, status, latency, "addr"}}));
    EXPECT_EQ(find_node(g, isp)->status, status);
    EXPECT_EQ(find_node(g, isp)->sub, "active " + label + " reachability");
    std::vector<Edge> chain;
    for (const GraphEdge& e : g.edges)
      if (e.from != "app") chain.push_back(test::edge_of(e));
    EXPECT_EQ(chain, (std::vector<Edge>{{nic, "gateway-" + fam + "-" + slug, gw, "main", 1.0,
                                         "interface " + label + " next hop", false},
                                        {gw, "internet", isp, "main", 1.0, "active internet probe", !c.answers}}));
  }
}

TEST_F(AppNodeTest, CarrierWhoseAdapterIsNotListedDrawsNothing) {
  carrier_egress();
  facts.egress.best_route_v4->if_index = 77;
  add_application_root(context);
  EXPECT_FALSE(test::find_row(context, "app", "default"));
  EXPECT_TRUE(context.edges.empty());
  EXPECT_TRUE(context.selected_routes.empty());
}

TEST_F(AppNodeTest, TunnelDefaultRouteIsDrawnToItsTunNode) {
  tunnel_egress();
  add_application_root(context);
  EXPECT_EQ(test::node_ids(context), (std::vector<std::string>{"app", "tun-25-l1"}));
  EXPECT_EQ(test::row_of(*test::find_row(context, "app", "default")),
            (Row{"default", "default", "Meta", "OK", "selected route \u00b7 adapter role Tunnel", "out"}));
  EXPECT_EQ(edges_from_app(),
            (std::vector<Edge>{{"app", "default", "tun-25-l1", "main", 1.0,
                                "OS selected default route (route selection confirmed; adapter role separately "
                                "scored)",
                                false}}));
  const GraphNode* tun = find_node(context, "tun-25-l1");
  EXPECT_EQ(tun->items[0].meta, "confirmed \u00b7 Find-NetRoute default egress + adapter assessment \u00b7 r1; r2; r3");
  EXPECT_EQ(tun->layer, 1u);
  // No core: the capture owner is not exposed.
  EXPECT_TRUE(test::find_row(context, "tun-25-l1", "owner"));
  EXPECT_TRUE(context.selected_routes.empty());
  EXPECT_TRUE(context.egress_ifindexes.empty());
}

TEST_F(AppNodeTest, TunnelWithoutAssessmentAndWithItsCaptureOwner) {
  tunnel_egress();
  facts.egress.assessment.reset();
  CoreInfo core;
  core.name = "mihomo";
  core.image_path = "C:\\Tools\\mihomo.exe";
  core.pid = 4100;
  facts.core_infos = {core};
  facts.adapters[4].description = "Mihomo Meta Tunnel";
  add_application_root(context);

  EXPECT_EQ(test::find_row(context, "app", "default")->meta, "selected route \u00b7 adapter role tunnel-like");
  const GraphNode* tun = find_node(context, "tun-25-l1");
  EXPECT_EQ(tun->items[0].meta, "likely \u00b7 Find-NetRoute default egress + adapter assessment");
  EXPECT_EQ(tun->status, "WARN");
  EXPECT_TRUE(test::find_row(context, "tun-25-l1", "capture-4100"));
  EXPECT_EQ(test::node_ids(context), (std::vector<std::string>{"app", "tun-25-l1", "proc-4100-l2"}));
  ASSERT_EQ(context.flow_contexts.size(), 1u);
  EXPECT_EQ(context.flow_contexts[0].pid_path, (std::vector<std::uint32_t>{4100}));
  EXPECT_EQ(context.flow_contexts[0].depth, 2);
}

TEST_F(AppNodeTest, UnclassifiedDefaultRouteIsOnlyARow) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {"AmbiguousRoute", "selected OS route \u00b7 adapter role AmbiguousRoute; not labelled direct/physical"},
      {std::nullopt, "selected OS route \u00b7 adapter role unknown; not labelled direct/physical"}};
  for (const auto& [role, meta] : cases) {
    fake::reset();
    GraphContext c{facts};
    carrier_egress();
    facts.egress.assessment.reset();
    if (role) {
      facts.adapter_assessments_by_if_index[12].role = *role;
      facts.egress.assessment = facts.adapter_assessments_by_if_index[12];
    } else {
      facts.adapter_assessments_by_if_index.erase(12);
    }
    add_application_root(c);
    const NodeItem* row = test::find_row(c, "app", "default");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(test::row_of(*row), (Row{"default", "default?", "Ethernet", "WARN", meta, "prop"}));
    EXPECT_TRUE(c.edges.empty());
    EXPECT_EQ(test::node_ids(c), (std::vector<std::string>{"app"}));
    EXPECT_TRUE(fake::state().ping_log.empty());
  }
}

TEST_F(AppNodeTest, NoBestRouteNoDefaultRow) {
  add_application_root(context);
  EXPECT_FALSE(test::find_row(context, "app", "default"));
  EXPECT_FALSE(test::find_row(context, "app", "default-v6"));
  EXPECT_TRUE(context.edges.empty());
  // Without a selected route Ethernet is still a candidate, not inventory.
  EXPECT_EQ(test::find_row(context, "app", "adapter-inventory")->v, "4");
}

TEST_F(AppNodeTest, Ipv6DefaultRouteBranches) {
  struct Case {
    std::uint32_t v6_index;
    std::string v6_role;
    Row row;
    std::vector<Edge> edges;  // from "app" row "default-v6"
    bool selected;            // the route is recorded as a selected chain
  };
  const std::vector<Case> cases{
      {12,
       "Carrier",
       {"default-v6", "IPv6 default", "Ethernet", "OK", "same interface as IPv4 selected route", "prop"},
       {},
       true},
      {25,
       "Tunnel",
       {"default-v6", "IPv6 default", "Meta", "OK", "selected IPv6 route", "out"},
       {{"app", "default-v6", "tun-25-l1", "main", 1.0, "OS selected IPv6 default route", false}},
       false},
      {13,
       "Carrier",
       {"default-v6", "IPv6 default", "Wi-Fi", "OK", "selected IPv6 route", "out"},
       {{"app", "default-v6", "nic-13", "main", 1.0, "OS selected IPv6 default route", false}},
       true},
      {13,
       "Other",
       {"default-v6", "IPv6 default", "Wi-Fi", "WARN", "selected IPv6 route \u00b7 interface type unclassified",
        "prop"},
       {},
       false},
      {77,
       "Carrier",
       {"default-v6", "IPv6 default", "", "WARN", "selected IPv6 route \u00b7 interface type unclassified", "prop"},
       {},
       false},
  };
  for (const Case& c : cases) {
    fake::reset();
    Facts f = facts;
    f.adapter_assessments_by_if_index[c.v6_index].role = c.v6_role;
    f.egress.best_route_v4 = BestRoute{"192.168.1.1", "192.168.1.23", 12, AddressFamily::IPv4};
    f.egress.adapter = f.adapters[0];
    f.egress.assessment = f.adapter_assessments_by_if_index[12];
    f.egress.adapter_name = "Ethernet";
    f.egress.ipv4_gateway = "192.168.1.1";
    f.egress.best_route_v6 = BestRoute{"fe80::1", "2408::23", c.v6_index, AddressFamily::IPv6};
    f.egress.ipv6_gateway = "fe80::1";
    GraphContext context6{f};
    context6.limits = GraphLimits{10, 90, 3};
    add_application_root(context6);
    const NodeItem* row = test::find_row(context6, "app", "default-v6");
    ASSERT_NE(row, nullptr) << c.v6_index;
    EXPECT_EQ(test::row_of(*row), c.row) << c.v6_index;
    std::vector<Edge> edges;
    for (const GraphEdge& e : context6.edges)
      if (e.from == "app" && e.fromItem == "default-v6") edges.push_back(test::edge_of(e));
    EXPECT_EQ(edges, c.edges) << c.v6_index;
    const std::string key = std::to_string(c.v6_index) + "|IPv6|fe80::1";
    EXPECT_EQ(context6.selected_routes.count(key), c.selected ? 1u : 0u) << c.v6_index;
    EXPECT_EQ(context6.egress_ifindexes.count(c.v6_index), c.selected ? 1u : 0u) << c.v6_index;
    if (c.v6_index == 12) {
      // The chain of the same interface is built, without an edge from "app".
      EXPECT_TRUE(find_node(context6, "gw-12-ipv6-fe80_1"));
    }
  }
}

TEST_F(AppNodeTest, MergedProxyEndpointsBySortedEndpoint) {
  const std::vector<ProxyEndpoint> references{
      {"WinINET", "", "Proxy.Corp", "Proxy.Corp:8080", 8080},
      {"ENV:HTTP_PROXY", "http", "proxy.corp", "proxy.corp:8080", 8080},
      {"WinHTTP", "https", "PROXY.CORP", "PROXY.CORP:8080", 8080},
      {"ENV:ALL_PROXY", "HTTP", "proxy.corp", "proxy.corp:8080", 8080},
      {"WinINET", "socks", "proxy.corp", "proxy.corp:1080", 1080},
      {"WinINET", "", "127.0.0.1", "127.0.0.1:7890", 7890},
      {"ENV:HTTP_PROXY", "", "127.0.0.1", "127.0.0.1:7890", 7890},
  };
  EXPECT_EQ(merge_proxy_endpoints(references),
            (std::vector<MergedProxyEndpoint>{
                {"127.0.0.1", "127.0.0.1:7890", {"WinINET", "ENV:HTTP_PROXY"}, {}, 7890},
                {"Proxy.Corp",
                 "Proxy.Corp:8080",
                 {"WinINET", "ENV:HTTP_PROXY", "WinHTTP", "ENV:ALL_PROXY"},
                 {"HTTP", "HTTPS"},
                 8080},
                {"proxy.corp", "proxy.corp:1080", {"WinINET"}, {"SOCKS"}, 1080},
            }));
  EXPECT_TRUE(merge_proxy_endpoints({}).empty());
}

TEST_F(AppNodeTest, ReferencesComeFromWinInetWinHttpAndTheEnvironmentInOrder) {
  facts.proxy.proxy_server = "127.0.0.1:7890";
  facts.proxy.winhttp_text = "    Proxy Server(s) :  10.1.1.1:8080\n    Bypass List     :  <local>\n";
  fake::state().env = {{"SOCKS_PROXY", "socks5://127.0.0.1:1080"},
                       {"HTTP_PROXY", "http://127.0.0.1:7891"},
                       {"HTTPS_PROXY", ""},
                       {"FTP_PROXY", "ftp://127.0.0.1:2121"},
                       {"NO_PROXY", "127.0.0.1:9"}};
  auto sources = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const ProxyEndpoint& p : configured_proxy_references(facts)) out.emplace_back(p.source, p.endpoint);
    return out;
  };
  // The WinINET server counts only while the system proxy is active.
  EXPECT_EQ(sources(), (std::vector<std::pair<std::string, std::string>>{{"WinHTTP", "10.1.1.1:8080"},
                                                                         {"ENV:HTTP_PROXY", "127.0.0.1:7891"},
                                                                         {"ENV:FTP_PROXY", "127.0.0.1:2121"},
                                                                         {"ENV:SOCKS_PROXY", "127.0.0.1:1080"}}));
  facts.proxy.system_proxy_active = true;
  EXPECT_EQ(sources().front(), (std::pair<std::string, std::string>{"WinINET", "127.0.0.1:7890"}));
}

TEST_F(AppNodeTest, ConfiguredProxiesWithOwnerRemoteAndDeadEndpoints) {
  carrier_egress();
  facts.proxy.system_proxy_active = true;
  facts.proxy.proxy_server = "http=127.0.0.1:7890;https=127.0.0.1:7890";
  facts.proxy.winhttp_text = "    Proxy Server(s) :  10.1.1.1:8080\n";
  fake::state().env = {{"HTTP_PROXY", "http://127.0.0.1:7890"},
                       {"SOCKS_PROXY", "socks5h://lab-user:s3cret@127.0.0.1:1080"}};
  listen("127.0.0.1", 7890, 4100);
  // A local wildcard listener on the remote proxy's port is not its owner.
  listen("0.0.0.0", 8080, 4200);
  add_application_root(context);

  std::vector<Row> policy_rows;
  for (const NodeItem& item : find_node(context, "app")->items)
    if (item.id.rfind("policy-", 0) == 0) policy_rows.push_back(test::row_of(item));
  EXPECT_EQ(
      policy_rows,
      (std::vector<Row>{
          {"policy-1", "proxy?", "10.1.1.1:8080", "WARN", "WinHTTP \u00b7 configuration only; runtime use not observed",
           "out"},
          {"policy-2", "proxy", "127.0.0.1:1080", "FAIL", "ENV:SOCKS_PROXY \u00b7 configured but unavailable", "out"},
          {"policy-3", "proxy", "HTTP/HTTPS 127.0.0.1:7890", "OK",
           "WinINET + ENV:HTTP_PROXY \u00b7 configured local endpoint; listener owner resolved", "out"},
      }));
  EXPECT_EQ(
      edges_from_app(),
      (std::vector<Edge>{
          {"app", "default", "nic-12", "alt", 1.0,
           "OS selected default route \u00b7 direct/bypass OS route; explicit local proxy policy resolved", false},
          {"app", "policy-1", "cfgproxy-10_1_1_1_8080", "policy", 0.65, "WinHTTP configuration only", false},
          {"app", "policy-2", "cfgproxy-dead-127_0_0_1_1080", "policy", 1.0, "ENV:SOCKS_PROXY configuration", true},
          {"app", "policy-3", "proc-4100-l1", "policy", 1.0,
           "WinINET + ENV:HTTP_PROXY configured endpoint + listener owner", false},
      }));

  const GraphNode* remote = find_node(context, "cfgproxy-10_1_1_1_8080");
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(std::tie(remote->label, remote->sub, remote->kind, remote->status),
            std::tie("Configured Proxy", "remote policy endpoint \u00b7 application dependent", "core", "WARN"));
  EXPECT_EQ(test::rows_of(remote->items),
            (std::vector<Row>{{"address", "addr", "10.1.1.1:8080", "WARN",
                               "configured remote endpoint \u00b7 not actively probed", "addr"},
                              {"policy", "policy", "WinHTTP", "", "", "prop"}}));
  const GraphNode* dead = find_node(context, "cfgproxy-dead-127_0_0_1_1080");
  ASSERT_NE(dead, nullptr);
  EXPECT_EQ(std::tie(dead->label, dead->sub, dead->kind, dead->status),
            std::tie("Configured Proxy", "ENV:SOCKS_PROXY \u00b7 local endpoint unavailable", "core", "FAIL"));
  EXPECT_EQ(test::rows_of(dead->items), (std::vector<Row>{{"address", "addr", "127.0.0.1:1080", "FAIL",
                                                           "configured local endpoint has no TCP listener", "addr"}}));

  // The owner's entity node with its policy row and the queued flow.
  EXPECT_EQ(test::find_row(context, "proc-4100-l1", "entry")->v, "127.0.0.1:7890");
  EXPECT_EQ(test::row_of(*test::find_row(context, "proc-4100-l1", "policy")),
            (Row{"policy", "policy", "WinINET + ENV:HTTP_PROXY", "OK", "application proxy policy entry", "prop"}));
  EXPECT_FALSE(find_node(context, "proc-4200-l1"));
  ASSERT_EQ(context.flow_contexts.size(), 1u);
  EXPECT_EQ(context.flow_contexts[0],
            (FlowContext{"proc-4100-l1",
                         {4100},
                         "",
                         "127.0.0.1:7890",
                         "WinINET + ENV:HTTP_PROXY configured endpoint + local listener owner",
                         1,
                         1.0,
                         4100}));
  EXPECT_EQ(context.configured_owner_pids, (std::unordered_set<std::uint32_t>{4100}));
  EXPECT_EQ(context.configured_owner_endpoints, (TextSet{"127.0.0.1:7890"}));

  // The direct route is the bypass branch now.
  EXPECT_EQ(test::row_of(*test::find_row(context, "app", "default")),
            (Row{"default", "OS route", "Ethernet", "OK",
                 "direct/bypass branch \u00b7 also carrier transport for local proxy-core outbound sockets", "out"}));

  // The password and the user name reach no row, node or edge.
  for (const GraphNode& node : context.nodes) {
    EXPECT_EQ(node.id.find("s3cret"), std::string::npos);
    for (const NodeItem& item : node.items) {
      for (const std::string& text : {item.id, item.k, item.v, item.meta}) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        EXPECT_EQ(text.find("lab-user"), std::string::npos) << text;
      }
    }
  }
  for (const GraphEdge& e : context.edges) EXPECT_EQ(e.evidence.find("s3cret"), std::string::npos);
}

TEST_F(AppNodeTest, TunnelEgressWithAnOwnerBecomesTheOsTunRoute) {
  tunnel_egress();
  fake::state().env = {{"HTTP_PROXY", "127.0.0.1:7890"}};
  listen("127.0.0.1", 7890, 4100);
  add_application_root(context);
  EXPECT_EQ(test::row_of(*test::find_row(context, "app", "default")),
            (Row{"default", "OS/TUN route", "Meta", "OK",
                 "direct/non-policy branch \u00b7 local proxy process may itself egress through this tunnel", "out"}));
  EXPECT_EQ(edges_from_app().front(),
            (Edge{"app", "default", "tun-25-l1", "alt", 1.0,
                  "OS selected default route (route selection confirmed; adapter role separately scored) \u00b7 "
                  "direct/bypass OS route; explicit local proxy policy resolved",
                  false}));
}

TEST_F(AppNodeTest, WithoutAResolvedOwnerTheDefaultRouteStaysMain) {
  carrier_egress();
  fake::state().env = {{"HTTP_PROXY", "127.0.0.1:7890"}};
  add_application_root(context);
  EXPECT_EQ(edges_from_app().front(),
            (Edge{"app", "default", "nic-12", "main", 1.0, "OS selected default route", false}));
  EXPECT_EQ(test::find_row(context, "app", "default")->k, "default");
}

TEST_F(AppNodeTest, UnnamedDefaultRouteGetsNoRenamedRowWhenItHasNone) {
  // A carrier egress whose interface names no adapter draws no "default"
  // row; a resolved owner does not add one without its edge.
  carrier_egress();
  facts.egress.best_route_v4->if_index = 77;
  fake::state().env = {{"HTTP_PROXY", "127.0.0.1:7890"}};
  listen("127.0.0.1", 7890, 4100);
  add_application_root(context);
  EXPECT_EQ(context.configured_owner_pids.size(), 1u);
  EXPECT_FALSE(test::find_row(context, "app", "default"));
}

TEST_F(AppNodeTest, TwoEndpointsOfOneOwnerShareItsEntityNode) {
  fake::state().env = {{"HTTP_PROXY", "http://127.0.0.1:7890"}, {"SOCKS_PROXY", "socks5://127.0.0.1:7891"}};
  listen("127.0.0.1", 7890, 4100);
  listen("127.0.0.1", 7891, 4100);
  add_application_root(context);
  EXPECT_EQ(edges_from_app(),
            (std::vector<Edge>{{"app", "policy-1", "proc-4100-l1", "policy", 1.0,
                                "ENV:HTTP_PROXY configured endpoint + listener owner", false},
                               {"app", "policy-2", "proc-4100-l1", "policy", 1.0,
                                "ENV:SOCKS_PROXY configured endpoint + listener owner", false}}));
  // The first entry's policy row stays; both flows are merged into the
  // entry row; the owner is queued once.
  EXPECT_EQ(test::row_of(*test::find_row(context, "proc-4100-l1", "policy")),
            (Row{"policy", "policy", "ENV:HTTP_PROXY", "OK", "application proxy policy entry", "prop"}));
  EXPECT_EQ(test::find_row(context, "proc-4100-l1", "entry")->v, "2 flow contexts");
  ASSERT_EQ(context.flow_contexts.size(), 1u);
  EXPECT_EQ(context.flow_contexts[0].endpoint, "127.0.0.1:7890");
  EXPECT_EQ(context.configured_owner_endpoints, (TextSet{"127.0.0.1:7890", "127.0.0.1:7891"}));
}

TEST_F(AppNodeTest, OwnerWithoutProfileConsumesItsNumber) {
  fake::state().env = {{"HTTP_PROXY", "127.0.0.1:7890"}, {"HTTPS_PROXY", "127.0.0.1:7891"}};
  listen("127.0.0.1", 7890, 4999);  // neither listed nor openable
  listen("127.0.0.1", 7891, 4100);
  add_application_root(context);
  EXPECT_FALSE(test::find_row(context, "app", "policy-1"));
  EXPECT_EQ(test::find_row(context, "app", "policy-2")->v, "127.0.0.1:7891");
  EXPECT_EQ(context.configured_owner_pids, (std::unordered_set<std::uint32_t>{4100}));
}

TEST_F(AppNodeTest, EndpointsOfThisMachineWithoutListenerAreDead) {
  // The host name and an adapter address are this machine as much as the
  // loopback: nothing serves them, so they are unavailable, not remote.
  fake::state().env = {{"HTTP_PROXY", "DESK-01:3128"}, {"HTTPS_PROXY", "192.168.1.23:3129"}};
  add_application_root(context);
  EXPECT_EQ(
      edges_from_app(),
      (std::vector<Edge>{
          {"app", "policy-1", "cfgproxy-dead-192_168_1_23_3129", "policy", 1.0, "ENV:HTTPS_PROXY configuration", true},
          {"app", "policy-2", "cfgproxy-dead-DESK-01_3128", "policy", 1.0, "ENV:HTTP_PROXY configuration", true}}));
}

TEST_F(AppNodeTest, EndpointsWithTheSameSlugShareOneNode) {
  fake::state().env = {{"HTTP_PROXY", "proxy.a:8080"}, {"HTTPS_PROXY", "proxy_a:8080"}};
  add_application_root(context);
  EXPECT_EQ(
      edges_from_app(),
      (std::vector<Edge>{
          {"app", "policy-1", "cfgproxy-proxy_a_8080", "policy", 0.65, "ENV:HTTP_PROXY configuration only", false},
          {"app", "policy-2", "cfgproxy-proxy_a_8080", "policy", 0.65, "ENV:HTTPS_PROXY configuration only", false}}));
  // The node keeps the rows of the first entry.
  EXPECT_EQ(test::rows_of(context, "cfgproxy-proxy_a_8080")[1],
            (Row{"policy", "policy", "ENV:HTTP_PROXY", "", "", "prop"}));
}

TEST_F(AppNodeTest, PolicyRows) {
  facts.proxy.auto_config_url = "http://wpad.corp/proxy.pac";
  facts.proxy.auto_detect = true;
  facts.proxy.proxy_override = "<local>;*.corp";
  fake::state().env = {{"NO_PROXY", "localhost,.corp"}};
  add_application_root(context);
  std::vector<Row> rows;
  for (const NodeItem& item : find_node(context, "app")->items)
    if (item.id != "adapter-inventory") rows.push_back(test::row_of(item));
  EXPECT_EQ(rows,
            (std::vector<Row>{{"pac", "PAC", "http://wpad.corp/proxy.pac", "WARN",
                               "dynamic per-URL proxy policy; not expanded", "prop"},
                              {"wpad", "WPAD", "enabled", "WARN", "dynamic auto-discovery; not expanded", "prop"},
                              {"proxy-bypass", "WinINET bypass", "<local>;*.corp", "", "policy exception list", "prop"},
                              {"no-proxy", "NO_PROXY", "localhost,.corp", "", "environment bypass list", "prop"}}));

  fake::reset();
  fake::state().env = {{"NO_PROXY", ""}};
  Facts quiet = facts;
  quiet.proxy = ProxySettings{};
  GraphContext c{quiet};
  add_application_root(c);
  EXPECT_FALSE(test::find_row(c, "app", "no-proxy"));
  EXPECT_FALSE(test::find_row(c, "app", "wpad"));
}

TEST_F(AppNodeTest, ThePacRowShowsTheUrlWithoutUserInformation) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://user:pass@pac.example/p.pac", "http://pac.example/p.pac"},
      {" http://u:pass@pac.example/p.pac", " http://pac.example/p.pac"},
      {"http:\\\\u:pass@pac.example\\p.pac", "http:\\\\pac.example\\p.pac"},
      {"http://u:pa/ss@pac.example/p.pac", "http://pac.example/p.pac"},
  };
  for (const auto& c : cases) {
    Facts f = facts;
    f.proxy.auto_config_url = c.url;
    GraphContext ctx{f};
    add_application_root(ctx);
    const auto row = test::find_row(ctx, "app", "pac");
    ASSERT_TRUE(row) << c.url;
    EXPECT_EQ(row->v, c.shown);
  }
}

// Passwords in every policy text at once; netsh's bypass line holds an "@".
TEST_F(AppNodeTest, NoPolicyPasswordReachesARowANodeOrAnEdge) {
  carrier_egress();
  facts.proxy.system_proxy_active = true;
  facts.proxy.proxy_server = "http=ops:Pr0xyPw@127.0.0.1:7890;https=127.0.0.1:7890";
  facts.proxy.winhttp_text =
      "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Proxy Server(s) :  http=ops:WinHttpPw@10.0.0.1:8080;"
      "https=10.0.0.1:8443\r\n    Bypass List     :  ops@intranet\r\n";
  facts.proxy.auto_config_url = "\thttp:\\\\u:Pac/Pw@pac.example\\p.pac";
  listen("127.0.0.1", 7890, 4100);
  add_application_root(context);

  std::vector<std::string> values;
  for (const NodeItem& item : find_node(context, "app")->items)
    if (item.id.rfind("policy-", 0) == 0 || item.id == "pac") values.push_back(item.v);
  EXPECT_EQ(values, (std::vector<std::string>{"HTTP 10.0.0.1:8080", "HTTPS 10.0.0.1:8443", "HTTP/HTTPS 127.0.0.1:7890",
                                              "\thttp:\\\\pac.example\\p.pac"}));
  for (const GraphNode& node : context.nodes) {
    for (const NodeItem& item : node.items)
      for (const std::string& text : {item.id, item.k, item.v, item.meta})
        for (const char* password : {"Pr0xyPw", "WinHttpPw", "Pac/Pw", "ops:"})
          EXPECT_EQ(text.find(password), std::string::npos) << text;
  }
  for (const GraphEdge& e : context.edges)
    for (const char* password : {"Pr0xyPw", "WinHttpPw", "Pac/Pw"})
      EXPECT_EQ(e.evidence.find(password), std::string::npos) << e.evidence;
}

TEST_F(AppNodeTest, BuildTopologyOrdersTheAppRows) {
  carrier_egress();
  facts.proxy.auto_config_url = "http://wpad.corp/proxy.pac";
  facts.proxy.auto_detect = true;
  fake::state().env = {{"HTTP_PROXY", "127.0.0.1:7890"}};
  listen("127.0.0.1", 7890, 4100);
  test::cache_campus_resolvers(context);
  const auto [document, level] = build_topology(context);
  // The configured proxy's owner explains the host: no sidecar.
  EXPECT_EQ(level, "EXPLICIT-PROXY");
  EXPECT_EQ(document.interception.displayLevel, "EXPLICIT-PROXY");
  std::vector<std::string> ids;
  for (const NodeItem& item : document.nodes.at(0).items) ids.push_back(item.id);
  EXPECT_EQ(document.nodes.at(0).id, "app");
  EXPECT_EQ(ids, (std::vector<std::string>{"policy-1", "default", "wpad", "adapter-inventory", "pac"}));
}

}  // namespace
}  // namespace qv
