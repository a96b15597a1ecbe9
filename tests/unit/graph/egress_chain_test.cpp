/*
 * Drives add_egress_chain with hand-built network facts and scripted ping answers, then compares
 * the drawn graph with literal nodes, rows and edges. A call names an interface, a gateway and an
 * address family, and the result is a path from NIC to gateway to ISP, or from NIC straight to ISP
 * when there is no gateway. Three states recur: selected (the system's best route, so a public
 * address is echoed), standby (drawn as a candidate without that echo) and observed (a live socket
 * was seen). Several tests call the function repeatedly on one GraphContext, because a later call
 * has to find the earlier nodes and edges and upgrade them in place. The ping log is shared fake
 * state, so it also shows which addresses were echoed and how often.
 */
#include "graph/egress_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "graph_fixture.h"
#include "util/text_functions.h"

namespace qv {
namespace {

using test::Edge;
using test::Row;

// Signal and Rssi feed the Wi-Fi link row. The space after "86%" is part of the sample and must
// not reach the row, which reads "86% (-54 dBm)".
constexpr const char* kWlanText =
    "\r\nThere is 1 interface on the system:\r\n\r\n"
    "    Name                   : Wi-Fi\r\n"
    "    Description            : Intel(R) Wi-Fi 6 AX201 160MHz\r\n"
    "    State                  : connected\r\n"
    "    Receive rate (Mbps)    : 866.7\r\n"
    "    Signal                 : 86% \r\n"
    "    Rssi                   : -54\r\n"
    "    Profile                : campus\r\n";

// The tests depend on two rules set here: facts is declared before context, since members are
// initialised in declaration order, and context sees later changes to facts. SetUp and several
// tests fill in adapters and routes after context already exists.
struct EgressChainTest : test::FakeWinTest {
  Facts facts;
  GraphContext context{facts};

  // Ethernet on interface 12 is the selected IPv4 egress via 192.168.1.1;
  // Wi-Fi on interface 7 is a second up carrier via 10.0.0.1.
  void SetUp() override {
    test::FakeWinTest::SetUp();
    Adapter ethernet = test::make_adapter("Ethernet", 12, {"192.168.1.23"});
    ethernet.ipv4_addresses.emplace_back("0.0.0.0", 0);
    // Of these three, the NIC's IPv6 row shows 2408:8207::23/64. The link-local and loopback
    // addresses are there to be filtered out.
    ethernet.ipv6_addresses = {{"fe80::1c2b:3a4d", 64}, {"2408:8207::23", 64}, {"::1", 128}};
    ethernet.gateways = {"192.168.1.1", "fe80::1"};
    // The IPv4 server becomes the row dns-0, while the link-local fe80::53 yields no row.
    ethernet.dns_servers = {"192.168.1.1", "fe80::53"};
    ethernet.dhcpv4_server = "192.168.1.1";
    ethernet.transmit_link_speed = 1000000000;
    Adapter wifi = test::make_adapter("Wi-Fi", 7, {"10.0.0.5"});
    // 71 is the Windows interface type for IEEE 802.11. It is what lets this adapter take its link
    // row from the wireless report, while the Ethernet adapter ignores the same text.
    wifi.if_type = 71;
    wifi.gateways = {"10.0.0.1"};
    wifi.transmit_link_speed = 866700000;
    facts.adapters = {ethernet, wifi};
    facts.adapter_assessments_by_if_index[12] = test::make_assessment(12, "Carrier", 0.9);
    facts.adapter_assessments_by_if_index[7] = test::make_assessment(7, "Carrier", 1.0);

    PhysicalCandidate other_gateway;
    other_gateway.if_index = 12;
    other_gateway.gateway = "192.168.1.254";
    other_gateway.total_metric = 50;
    other_gateway.family = AddressFamily::IPv4;
    // Copies the interface and family, so the two candidates differ in gateway and metric alone.
    PhysicalCandidate this_gateway = other_gateway;
    this_gateway.gateway = "192.168.1.1";
    this_gateway.total_metric = 35;
    facts.physical_candidates = {other_gateway, this_gateway};

    facts.egress.best_route_v4 = BestRoute{"192.168.1.1", "192.168.1.23", 12, AddressFamily::IPv4};
    facts.egress.egress_if_index = 12;
    facts.egress.ipv4_gateway = "192.168.1.1";

    context.wlan_text = kWlanText;
    // The cached answer supplies the DNS row's status and its "5 ms". Contexts that tests build
    // themselves start without it and copy this cache over.
    context.dns_cache.emplace("192.168.1.1", DnsProbeResult{"180.101.50.188", 5, true});
    // An address with an entry here answers with the given latency. One without an entry fails and
    // is shown as FAIL with "T/O", which is why tests erase an entry to make a host silent.
    fake::state().pings["192.168.1.1"] = PingResult{true, 2};
    fake::state().pings["223.5.5.5"] = PingResult{true, 9};
  }
};

TEST_F(EgressChainTest, SelectedCarrierRouteWithItsGateway) {
  // As the default-route step draws it: the public echo is an active probe.
  const auto ids = add_egress_chain(context, 12, "192.168.1.1", AddressFamily::IPv4, {});
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (EgressChainIds{"nic-12", "gw-12-ipv4-192_168_1_1", "isp-12-ipv4-192_168_1_1"}));
  EXPECT_EQ(test::node_ids(context),
            (std::vector<std::string>{"nic-12", "gw-12-ipv4-192_168_1_1", "isp-12-ipv4-192_168_1_1"}));

  const GraphNode* nic = find_node(context, "nic-12");
  EXPECT_EQ(nic->label, "Ethernet");
  // The assessment from SetUp is appended to the fixed text. An adapter without an assessment
  // shows the fixed text alone, as the down adapter test checks.
  EXPECT_EQ(nic->sub, "carrier / route interface \u00b7 assessed Carrier 0.9");
  EXPECT_EQ(nic->kind, "nic");
  EXPECT_EQ(nic->status, "OK");
  EXPECT_FALSE(nic->sel);
  // Rows are compared in order. The metric 35 comes from the second physical candidate, "1 Gbps"
  // from a link speed of 1000000000, and the gateway row stands last because the edge to the
  // gateway node starts from it.
  EXPECT_EQ(test::rows_of(context, "nic-12"),
            (std::vector<Row>{{"ipv4", "IPv4", "192.168.1.23/24", "OK", "", "addr"},
                              {"ipv6", "IPv6", "2408:8207::23/64", "", "", "prop"},
                              {"ifindex", "ifIndex", "12", "", "", "prop"},
                              {"metric", "metric", "35", "", "", "prop"},
                              {"link", "link", "1 Gbps", "", "", "prop"},
                              {"dns-0", "DNS", "192.168.1.1", "OK", "5 ms", "prop"},
                              {"gateway-ipv4-192_168_1_1", "gateway IPv4", "192.168.1.1", "OK", "2 ms", "out"}}));
  const NodeItem* dns = test::find_row(context, "nic-12", "dns-0");
  ASSERT_TRUE(dns && dns->detail);
  EXPECT_TRUE(dns->probe);
  EXPECT_EQ(dns->detail->label, "Physical DNS 192.168.1.1");
  EXPECT_TRUE(test::find_row(context, "nic-12", "gateway-ipv4-192_168_1_1")->probe);

  const GraphNode* gw = find_node(context, "gw-12-ipv4-192_168_1_1");
  EXPECT_EQ(gw->label, "Gateway");
  EXPECT_EQ(gw->sub, "192.168.1.1 \u00b7 IPv4 via Ethernet");
  EXPECT_EQ(gw->kind, "gw");
  EXPECT_EQ(gw->status, "OK");
  // The "internet" row is the starting point of the edge to the ISP node. It reports how the
  // public address was tested, while the latency itself is shown on the ISP node.
  EXPECT_EQ(test::rows_of(gw->items),
            (std::vector<Row>{{"address", "IPv4", "192.168.1.1", "OK", "2 ms", "addr"},
                              {"internet", "Internet", "223.5.5.5", "OK", "active probe", "out"},
                              {"ifindex", "ifIndex", "12", "", "", "prop"},
                              {"dhcp", "DHCP", "192.168.1.1", "", "", "prop"}}));
  EXPECT_TRUE(gw->items[0].probe);
  EXPECT_TRUE(gw->items[1].probe);

  const GraphNode* isp = find_node(context, "isp-12-ipv4-192_168_1_1");
  EXPECT_EQ(isp->label, "Internet / ISP");
  EXPECT_EQ(isp->sub, "active IPv4 reachability");
  EXPECT_EQ(isp->kind, "isp");
  EXPECT_EQ(isp->status, "OK");
  EXPECT_EQ(test::rows_of(isp->items),
            (std::vector<Row>{{"probe", "IPv4", "223.5.5.5", "OK", "9 ms", "addr"}}));
  EXPECT_TRUE(isp->items[0].probe);

  // An Edge reads: source node, source row, target node, "main" or "alt", a number that is 1.0 for
  // main and 0.45 for alt, the evidence text, and whether the hop is broken. The source row must
  // exist in the source node, so row ids and edges have to change together.
  EXPECT_EQ(test::edges_of(context),
            (std::vector<Edge>{{"nic-12", "gateway-ipv4-192_168_1_1", "gw-12-ipv4-192_168_1_1", "main", 1.0,
                                "interface IPv4 next hop", false},
                               {"gw-12-ipv4-192_168_1_1", "internet", "isp-12-ipv4-192_168_1_1", "main", 1.0,
                                "active internet probe", false}}));
  // The gateway's result appears in both the NIC row and the gateway node, yet it is echoed once.
  // The log also fixes the order: gateway first, then the public address.
  EXPECT_EQ(fake::state().ping_log, (std::vector<std::string>{"192.168.1.1", "223.5.5.5"}));
}

TEST_F(EgressChainTest, AnObservedConnectionUpgradesTheSelectedChain) {
  // The public echo failed; a live socket leaves through the selected route
  // later. The gateway and ISP nodes then show what was observed, and the
  // hop that the failed echo marked broken carries the connection.
  fake::state().pings.erase("223.5.5.5");
  // The first call draws the chain with the failed public echo, so the later observed call has an
  // existing broken hop to repair.
  add_egress_chain(context, 12, "192.168.1.1", AddressFamily::IPv4, {});
  const std::string gw = "gw-12-ipv4-192_168_1_1";
  const std::string isp = "isp-12-ipv4-192_168_1_1";
  EXPECT_EQ(test::row_of(*test::find_row(context, gw, "internet")),
            (Row{"internet", "Internet", "223.5.5.5", "FAIL", "active probe", "out"}));
  EXPECT_EQ(test::edges_of(context).back(), (Edge{gw, "internet", isp, "main", 1.0, "active internet probe", true}));

  // The same interface, gateway and family lead to the same nodes, so this call rewrites what the
  // first one drew.
  add_egress_chain(context, 12, "192.168.1.1", AddressFamily::IPv4,
                   {.observed = true, .remote_endpoints = {"8.8.8.8:443"}});
  EXPECT_EQ(test::row_of(*test::find_row(context, gw, "internet")),
            (Row{"internet", "Internet", "8.8.8.8:443", "OK", "established socket", "out"}));
  EXPECT_EQ(find_node(context, isp)->status, "OK");
  EXPECT_EQ(find_node(context, isp)->sub, "observed routed connection");
  // The row keeps the id "probe" although it now holds a passive observation; only its contents
  // are swapped. The peer is then listed under its own id, and "remote-hop" is appended as the
  // anchor for the edge to the remote node.
  EXPECT_EQ(test::rows_of(context, isp),
            (std::vector<Row>{{"probe", "remote", "8.8.8.8:443", "OK", "established \u00b7 passive", "addr"},
                              {"remote-8_8_8_8_443", "observed", "8.8.8.8:443", "", "passive socket", "prop"},
                              {"remote-hop", "remote", "8.8.8.8:443", "OK", "passively observed; no probe", "out"}}));
  // There are still only two hops up to the ISP node: the first is untouched, the second is
  // rewritten and loses its broken mark, and the third is new. The remote node's id is made from
  // interface, family and gateway, not from the peer, so several peers of one route share a node.
  EXPECT_EQ(test::edges_of(context),
            (std::vector<Edge>{{"nic-12", "gateway-ipv4-192_168_1_1", gw, "main", 1.0, "interface IPv4 next hop", false},
                               {gw, "internet", isp, "main", 1.0, "established socket beyond gateway", false},
                               {isp, "remote-hop", "remote-12_IPv4_192_168_1_1", "main", 1.0,
                                "passive established socket endpoint", false}}));
}

TEST_F(EgressChainTest, AnObservedConnectionGivesTheProbedEdgeItsOwnWords) {
  // The selected route was drawn with its active probe first; a live socket
  // through it follows. Whatever the probe found, the edge into the ISP node
  // then says what was observed, as the node itself does.
  Adapter cellular = test::make_adapter("Cellular", 20, {"100.64.3.9"});
  cellular.gateways = {"0.0.0.0"};
  facts.adapters.push_back(cellular);
  struct Case {
    const char* name;
    std::uint32_t if_index;
    std::string gateway;
    bool public_answers;
    // The edge into the ISP node after the probing call, and the one that must replace it after
    // the observed call.
    Edge probed;
    Edge observed;
    std::string observed_sub;
  };
  const std::string gw = "gw-12-ipv4-192_168_1_1";
  const std::string isp = "isp-12-ipv4-192_168_1_1";
  const std::string direct = "isp-20-ipv4-direct";
  // This edge and the next are expected whether or not the public echo answered: the last field is
  // false in both, so a failed echo cannot leave the hop broken once a socket has been seen on it.
  const Edge beyond{gw, "internet", isp, "main", 1.0, "established socket beyond gateway", false};
  const Edge on_link{"nic-20", "internet-ipv4-direct", direct, "main", 1.0,
                     "established socket on gateway-less carrier", false};
  const std::vector<Case> cases{
      {"through a gateway, the public echo answered", 12, "192.168.1.1", true,
       {gw, "internet", isp, "main", 1.0, "active internet probe", false}, beyond, "observed routed connection"},
      {"through a gateway, the public echo failed", 12, "192.168.1.1", false,
       {gw, "internet", isp, "main", 1.0, "active internet probe", true}, beyond, "observed routed connection"},
      {"on-link, the public echo answered", 20, "", true,
       {"nic-20", "internet-ipv4-direct", direct, "main", 1.0, "active internet probe on gateway-less carrier", false},
       on_link, "observed routed connection \u00b7 gateway-less carrier"},
      {"on-link, the public echo failed", 20, "", false,
       {"nic-20", "internet-ipv4-direct", direct, "main", 1.0, "active internet probe on gateway-less carrier", true},
       on_link, "observed routed connection \u00b7 gateway-less carrier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The public address answers in some cases and not in others, so answers left over from the
    // previous case would turn an expected failure into a success.
    fake::reset();
    fake::state().pings["192.168.1.1"] = PingResult{true, 2};
    if (c.public_answers) fake::state().pings["223.5.5.5"] = PingResult{true, 9};
    // A copy per case keeps the changed egress out of the fixture's facts. It is declared before
    // the context built on it and so outlives it.
    Facts f = facts;
    f.egress.best_route_v4 = BestRoute{c.gateway.empty() ? "0.0.0.0" : c.gateway, "", c.if_index, AddressFamily::IPv4};
    f.egress.egress_if_index = c.if_index;
    f.egress.ipv4_gateway = c.gateway;
    GraphContext g{f};
    g.dns_cache = context.dns_cache;
    const auto ids = add_egress_chain(g, c.if_index, c.gateway, AddressFamily::IPv4, {});
    ASSERT_TRUE(ids);
    // Reads the graph's current edges at each call, keeping those whose target, the third field,
    // is the ISP node. Comparing the whole list with a single expected edge also catches an
    // upgrade that adds a second edge instead of rewriting the first.
    const auto into_isp = [&] {
      std::vector<Edge> edges;
      for (const Edge& e : test::edges_of(g))
        if (std::get<2>(e) == ids->isp_id) edges.push_back(e);
      return edges;
    };
    EXPECT_EQ(into_isp(), std::vector<Edge>{c.probed});
    add_egress_chain(g, c.if_index, c.gateway, AddressFamily::IPv4,
                     {.observed = true, .remote_endpoints = {"203.0.113.50:443"}});
    EXPECT_EQ(find_node(g, ids->isp_id)->sub, c.observed_sub);
    EXPECT_EQ(into_isp(), std::vector<Edge>{c.observed});
  }
}

TEST_F(EgressChainTest, TheSelectedGatewayHopIsBrokenOnlyWhenThePublicEchoFailedToo) {
  // A gateway that ignores echo but forwards: its own rows stay FAIL, the
  // hop to it is broken only when the public echo through it failed as well.
  // A route that is not selected carries no public echo.
  struct Case {
    // The field bad is the expected broken mark on the hop from NIC to gateway, not on the hop
    // beyond it.
    const char* name;
    std::uint32_t if_index;
    std::string gateway;
    bool gateway_answers;
    bool public_answers;
    bool internet_hop;
    bool bad;
  };
  const std::vector<Case> cases{
      {"selected, gateway silent, public answers", 12, "192.168.1.1", false, true, true, false},
      {"selected, campus call, public answers", 12, "192.168.1.1", false, true, false, false},
      {"selected, both silent", 12, "192.168.1.1", false, false, true, true},
      {"selected, campus call, both silent", 12, "192.168.1.1", false, false, false, true},
      {"selected, gateway answers, public silent", 12, "192.168.1.1", true, false, true, false},
      {"standby, gateway silent, public answers", 7, "10.0.0.1", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    if (c.gateway_answers) fake::state().pings[c.gateway] = PingResult{true, 2};
    if (c.public_answers) fake::state().pings["223.5.5.5"] = PingResult{true, 9};
    GraphContext g{facts};
    g.dns_cache = context.dns_cache;
    // Options not named here keep their defaults, so no case is observed and none has peers.
    const auto ids = add_egress_chain(g, c.if_index, c.gateway, AddressFamily::IPv4, {.internet_hop = c.internet_hop});
    ASSERT_TRUE(ids);
    const std::string slug = slug_identifier(c.gateway);
    const std::string nic_row = "gateway-ipv4-" + slug;
    // Depends on the gateway's own echo alone. A public answer can clear the edge's broken mark
    // but never turns these rows to OK.
    const std::string status = c.gateway_answers ? "OK" : "FAIL";
    const std::string latency = c.gateway_answers ? "2 ms" : "T/O";
    EXPECT_EQ(find_node(g, ids->gateway_id)->status, status);
    EXPECT_EQ(test::row_of(*test::find_row(g, ids->nic_id, nic_row)),
              (Row{nic_row, "gateway IPv4", c.gateway, status, latency, "out"}));
    EXPECT_EQ(test::row_of(*test::find_row(g, ids->gateway_id, "address")),
              (Row{"address", "IPv4", c.gateway, status, latency, "addr"}));
    // The hop to the gateway is drawn before the one beyond it, so it is the first edge whether or
    // not an Internet hop follows.
    EXPECT_EQ(test::edges_of(g).front(),
              (Edge{ids->nic_id, nic_row, ids->gateway_id, "main", 1.0, "interface IPv4 next hop", c.bad}));
    // Even where the public answer affected the broken mark, a call without the Internet hop must
    // leave one edge, the one to the gateway.
    if (!c.internet_hop) {
      EXPECT_EQ(test::edges_of(g).size(), 1u);
    }
  }
}

TEST_F(EgressChainTest, FailedGatewayEchoMarksTheHopBad) {
  fake::state().pings.erase("10.0.0.1");
  const auto ids = add_egress_chain(context, 7, "10.0.0.1", AddressFamily::IPv4, {.internet_hop = false});
  ASSERT_TRUE(ids);
  // When no Internet hop is requested, the chain is still returned and its ISP id is empty.
  // Callers tell this apart from an unknown interface, where the whole result is empty.
  EXPECT_EQ(ids->isp_id, "");
  EXPECT_EQ(find_node(context, ids->gateway_id)->status, "FAIL");
  EXPECT_EQ(test::row_of(*test::find_row(context, "nic-7", "gateway-ipv4-10_0_0_1")),
            (Row{"gateway-ipv4-10_0_0_1", "gateway IPv4", "10.0.0.1", "FAIL", "T/O", "out"}));
  EXPECT_EQ(test::edges_of(context), (std::vector<Edge>{{"nic-7", "gateway-ipv4-10_0_0_1", "gw-7-ipv4-10_0_0_1",
                                                         "main", 1.0, "interface IPv4 next hop", true}}));
}

TEST_F(EgressChainTest, StandbyCandidateIsUpgradedByAnObservedCall) {
  fake::state().pings["10.0.0.1"] = PingResult{true, 4};
  // Interface 7 is up but is not the best route, so the default options draw the Internet hop as a
  // candidate: WARN rather than FAIL, since nothing was tested.
  const auto standby = add_egress_chain(context, 7, "10.0.0.1", AddressFamily::IPv4, {});
  ASSERT_TRUE(standby);
  EXPECT_EQ(*standby, (EgressChainIds{"nic-7", "gw-7-ipv4-10_0_0_1", "isp-7-ipv4-10_0_0_1"}));
  EXPECT_EQ(test::row_of(*test::find_row(context, standby->gateway_id, "internet")),
            (Row{"internet", "Internet", "route candidate", "WARN", "not constrained/probed", "out"}));
  const GraphNode* isp = find_node(context, standby->isp_id);
  EXPECT_EQ(isp->status, "WARN");
  EXPECT_EQ(isp->sub, "alternate route candidate");
  EXPECT_EQ(
      test::rows_of(isp->items),
      (std::vector<Row>{{"probe", "route", "Wi-Fi", "WARN", "IPv4 candidate \u00b7 not actively probed", "addr"}}));
  // A candidate hop is "alt" with 0.45 and is not marked broken, because an untested route is not
  // a failed one.
  EXPECT_EQ(test::edges_of(context).back(), (Edge{"gw-7-ipv4-10_0_0_1", "internet", "isp-7-ipv4-10_0_0_1", "alt", 0.45,
                                                  "standby route candidate", false}));

  // A second standby call changes nothing.
  const std::size_t edge_count = context.edges.size();
  // The repeat has to recognise its own nodes and edges: a duplicate edge would raise the count,
  // and treating the repeat as evidence would lift the status from WARN.
  add_egress_chain(context, 7, "10.0.0.1", AddressFamily::IPv4, {});
  EXPECT_EQ(find_node(context, standby->isp_id)->status, "WARN");
  EXPECT_EQ(context.edges.size(), edge_count);

  // Two peers on one route: the first fills the main rows, and both are listed.
  const auto observed = add_egress_chain(context, 7, "10.0.0.1", AddressFamily::IPv4,
                                         {.observed = true, .remote_endpoints = {"8.8.8.8:443", "1.1.1.1:443"}});
  ASSERT_TRUE(observed);
  EXPECT_EQ(*observed, *standby);
  EXPECT_EQ(test::row_of(*test::find_row(context, standby->gateway_id, "internet")),
            (Row{"internet", "Internet", "8.8.8.8:443", "OK", "established socket", "out"}));
  // Looked up again after the call that adds the remote node, instead of relying on the pointer
  // taken before it.
  isp = find_node(context, standby->isp_id);
  EXPECT_EQ(isp->status, "OK");
  EXPECT_EQ(isp->sub, "observed routed connection");
  EXPECT_EQ(test::rows_of(isp->items),
            (std::vector<Row>{{"probe", "remote", "8.8.8.8:443", "OK", "established \u00b7 passive", "addr"},
                              {"remote-8_8_8_8_443", "observed", "8.8.8.8:443", "", "passive socket", "prop"},
                              {"remote-1_1_1_1_443", "observed", "1.1.1.1:443", "", "passive socket", "prop"},
                              {"remote-hop", "remote", "8.8.8.8:443", "OK", "passively observed; no probe", "out"}}));
  const std::vector<Edge> edges = test::edges_of(context);
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[1], (Edge{"gw-7-ipv4-10_0_0_1", "internet", "isp-7-ipv4-10_0_0_1", "main", 1.0,
                            "established socket beyond gateway", false}));
  // The remote node is reached through the ISP node, so this third edge exists only after the
  // observed call.
  EXPECT_EQ(edges[2], (Edge{"isp-7-ipv4-10_0_0_1", "remote-hop", "remote-7_IPv4_10_0_0_1", "main", 1.0,
                            "passive established socket endpoint", false}));
  EXPECT_EQ(test::rows_of(context, "remote-7_IPv4_10_0_0_1"),
            (std::vector<Row>{{"address", "remote", "8.8.8.8:443", "OK",
                               "passively observed established socket \u00b7 not probed", "addr"},
                              {"endpoint-1", "remote", "1.1.1.1:443", "", "passive socket observation", "prop"},
                              {"mode", "mode", "passive only", "", "no reachability probe issued", "prop"}}));
  // The gateway was echoed once; no public probe on a route that is not selected.
  EXPECT_EQ(fake::state().ping_log, std::vector<std::string>{"10.0.0.1"});
}

TEST_F(EgressChainTest, OnLinkCarrierGetsTheDirectIspNode) {
  Adapter cellular = test::make_adapter("Cellular", 20, {"100.64.3.9"});
  cellular.gateways = {"0.0.0.0"};
  // Added after the context was built; the chain call below still has to find interface 20.
  facts.adapters.push_back(cellular);

  const auto standby = add_egress_chain(context, 20, "", AddressFamily::IPv4, {});
  ASSERT_TRUE(standby);
  // The gateway id is empty and the ISP id ends in "direct" where a gateway's address would
  // otherwise stand.
  EXPECT_EQ(*standby, (EgressChainIds{"nic-20", "", "isp-20-ipv4-direct"}));
  // With no gateway node in between, this NIC row takes over as the start of the edge to the ISP
  // node. Its id carries the family.
  EXPECT_EQ(
      test::row_of(*test::find_row(context, "nic-20", "internet-ipv4-direct")),
      (Row{"internet-ipv4-direct", "Internet", "on-link / point-to-point", "WARN", "no conventional gateway", "out"}));
  const GraphNode* isp = find_node(context, "isp-20-ipv4-direct");
  EXPECT_EQ(isp->sub, "gateway-less IPv4 carrier via Cellular");
  EXPECT_EQ(isp->status, "WARN");
  EXPECT_EQ(test::rows_of(isp->items),
            (std::vector<Row>{
                {"probe", "route", "Cellular", "WARN", "IPv4 on-link candidate \u00b7 not actively probed", "addr"}}));
  EXPECT_EQ(test::edges_of(context), (std::vector<Edge>{{"nic-20", "internet-ipv4-direct", "isp-20-ipv4-direct", "alt",
                                                         0.45, "gateway-less route candidate", false}}));

  // Upgrades the direct node in the same way as a chain with a gateway: the "alt" edge becomes
  // "main" and the candidate rows turn into observed ones.
  add_egress_chain(context, 20, "", AddressFamily::IPv4, {.observed = true, .remote_endpoints = {"203.0.113.7:443"}});
  isp = find_node(context, "isp-20-ipv4-direct");
  EXPECT_EQ(isp->status, "OK");
  EXPECT_EQ(isp->sub, "observed routed connection \u00b7 gateway-less carrier");
  EXPECT_EQ(
      test::rows_of(isp->items),
      (std::vector<Row>{{"probe", "remote", "203.0.113.7:443", "OK", "established \u00b7 passive", "addr"},
                        {"remote-hop", "remote", "203.0.113.7:443", "OK", "passively observed; no probe", "out"}}));
  EXPECT_EQ(
      test::row_of(*test::find_row(context, "nic-20", "internet-ipv4-direct")),
      (Row{"internet-ipv4-direct", "Internet", "on-link / point-to-point", "OK", "established socket route", "out"}));
  EXPECT_EQ(test::edges_of(context)[0], (Edge{"nic-20", "internet-ipv4-direct", "isp-20-ipv4-direct", "main", 1.0,
                                              "established socket on gateway-less carrier", false}));
  // Nothing can be echoed here: there is no gateway, and the route is not selected, so the public
  // address is left alone through both calls.
  EXPECT_TRUE(fake::state().ping_log.empty());
}

TEST_F(EgressChainTest, SelectedOnLinkRouteProbesThePublicAddress) {
  Adapter cellular = test::make_adapter("Cellular", 20, {"100.64.3.9"});
  facts.adapters.push_back(cellular);
  // Selection follows this best route and the gateway cleared below. The fixture's egress_if_index
  // still says 12, and interface 20 is nevertheless treated as selected.
  facts.egress.best_route_v4 = BestRoute{"0.0.0.0", "100.64.3.9", 20, AddressFamily::IPv4};
  facts.egress.ipv4_gateway = "";

  const auto ids =
      add_egress_chain(context, 20, "", AddressFamily::IPv4, {.observed = true, .remote_endpoints = {"223.5.5.5"}});
  ASSERT_TRUE(ids);
  // The route is both selected and observed, and the two facts land in different places. The row
  // shows the active echo with its 9 ms rather than the passive peer, while the NIC row and the
  // edge speak of the established socket.
  EXPECT_EQ(test::rows_of(context, "isp-20-ipv4-direct")[0], (Row{"probe", "IPv4", "223.5.5.5", "OK", "9 ms", "addr"}));
  EXPECT_EQ(find_node(context, "isp-20-ipv4-direct")->status, "OK");
  EXPECT_EQ(
      test::row_of(*test::find_row(context, "nic-20", "internet-ipv4-direct")),
      (Row{"internet-ipv4-direct", "Internet", "on-link / point-to-point", "OK", "established socket route", "out"}));
  // Observed wins over selected in the edge's evidence.
  EXPECT_EQ(test::edges_of(context)[0], (Edge{"nic-20", "internet-ipv4-direct", "isp-20-ipv4-direct", "main", 1.0,
                                              "established socket on gateway-less carrier", false}));
  EXPECT_EQ(fake::state().ping_log, std::vector<std::string>{"223.5.5.5"});
}

TEST_F(EgressChainTest, NewInternetHopFollowsSelectionThenObservation) {
  // Interface 12 via 192.168.1.1 is the selected IPv4 route; 7 is not; 20 is
  // a gateway-less carrier. A case may move the system's best route and the
  // egress gateway. Observation decides the edge, the selected route's echo
  // the status, and peers count only together with `observed`.
  struct Egress {
    // Replaces the best route and the egress gateway as a pair, since selection is decided by
    // both. A case without this value keeps the fixture's selected route.
    BestRoute best;
    std::string gateway;
  };
  struct Case {
    std::uint32_t if_index;
    std::string gateway;  // given to the call; "" is completed from the adapter
    std::optional<Egress> egress;
    bool observed;
    std::vector<std::string> peers;
    bool public_probe_answers;
    Row probe;
    std::string status;
    std::string sub;
    Edge edge;
    std::optional<Row> nic_row;  // the NIC's row toward a gateway-less hop
  };
  const std::string gw12 = "gw-12-ipv4-192_168_1_1";
  const std::string isp12 = "isp-12-ipv4-192_168_1_1";
  // A second gateway on the selected interface. It shows that sharing the interface with the best
  // route is not enough to be selected.
  const std::string gw12b = "gw-12-ipv4-192_168_1_254";
  const std::string isp12b = "isp-12-ipv4-192_168_1_254";
  const std::string gw7 = "gw-7-ipv4-10_0_0_1";
  const std::string isp7 = "isp-7-ipv4-10_0_0_1";
  const std::string isp20 = "isp-20-ipv4-direct";
  const std::string nic20 = "internet-ipv4-direct";
  const std::string on_link = "on-link / point-to-point";
  const std::string candidate = "IPv4 candidate \u00b7 not actively probed";
  const std::string on_link_candidate = "IPv4 on-link candidate \u00b7 not actively probed";
  const Row probe_ok{"probe", "IPv4", "223.5.5.5", "OK", "9 ms", "addr"};
  const Row probe_failed{"probe", "IPv4", "223.5.5.5", "FAIL", "T/O", "addr"};
  const Row peer{"probe", "remote", "8.8.8.8:443", "OK", "established \u00b7 passive", "addr"};
  const std::string selected_sub = "active IPv4 reachability";
  const std::string observed_sub = "observed routed connection";
  const std::string standby_sub = "alternate route candidate";
  // A newly drawn gateway-less node keeps this text even when it is observed without peers. The
  // observed wording for such a carrier appears when a later call upgrades an existing node.
  const std::string direct_sub = "gateway-less IPv4 carrier via Cellular";
  const std::string beyond = "established socket beyond gateway";
  const std::string gateway_less = "established socket on gateway-less carrier";
  const Egress best_on_20{BestRoute{"0.0.0.0", "100.64.3.9", 20, AddressFamily::IPv4}, ""};
  // Two independent questions are crossed here. The edge is "main" if the route is observed or
  // selected, otherwise "alt" with 0.45. The first row and the status come from the public echo if
  // selected, from the first peer if observed with one, and otherwise stay a WARN candidate. So
  // interface 7, observed without peers, gets a main edge yet status WARN, and with peers but no
  // observation it stays an "alt" candidate. Interface 20 as best route is not selected while the
  // egress has gateway 100.64.0.1.
  const std::vector<Case> cases{
      {12, "", std::nullopt, false, {}, true, probe_ok, "OK", selected_sub,
       Edge{gw12, "internet", isp12, "main", 1.0, "active internet probe", false}, std::nullopt},
      // The hop beyond the gateway is broken when the public echo failed.
      {12, "", std::nullopt, false, {}, false, probe_failed, "FAIL", selected_sub,
       Edge{gw12, "internet", isp12, "main", 1.0, "active internet probe", true}, std::nullopt},
      {7, "", std::nullopt, true, {}, true, Row{"probe", "route", "Wi-Fi", "WARN", candidate, "addr"}, "WARN",
       observed_sub, Edge{gw7, "internet", isp7, "main", 1.0, beyond, false}, std::nullopt},
      {7, "", std::nullopt, true, {"8.8.8.8:443"}, true, peer, "OK", observed_sub,
       Edge{gw7, "internet", isp7, "main", 1.0, beyond, false}, std::nullopt},
      {7, "", std::nullopt, false, {"8.8.8.8:443"}, true, Row{"probe", "route", "Wi-Fi", "WARN", candidate, "addr"},
       "WARN", standby_sub, Edge{gw7, "internet", isp7, "alt", 0.45, "standby route candidate", false}, std::nullopt},
      // The best route's interface through another gateway is a standby...
      {12, "192.168.1.254", std::nullopt, false, {}, true, Row{"probe", "route", "Ethernet", "WARN", candidate, "addr"},
       "WARN", standby_sub, Edge{gw12b, "internet", isp12b, "alt", 0.45, "standby route candidate", false},
       std::nullopt},
      // ... unless the egress has no gateway of its own.
      {12, "192.168.1.254", Egress{BestRoute{"0.0.0.0", "192.168.1.23", 12, AddressFamily::IPv4}, ""}, false, {}, true, probe_ok, "OK",
       selected_sub, Edge{gw12b, "internet", isp12b, "main", 1.0, "active internet probe", false}, std::nullopt},
      {20, "", best_on_20, false, {}, false, probe_failed, "FAIL", direct_sub,
       Edge{"nic-20", nic20, isp20, "main", 1.0, "active internet probe on gateway-less carrier", true},
       Row{nic20, "Internet", on_link, "FAIL", "no conventional gateway", "out"}},
      {20, "", std::nullopt, true, {}, true, Row{"probe", "route", "Cellular", "WARN", on_link_candidate, "addr"},
       "WARN", direct_sub, Edge{"nic-20", nic20, isp20, "main", 1.0, gateway_less, false},
       Row{nic20, "Internet", on_link, "WARN", "established socket route", "out"}},
      // A gateway-less route is selected only while the egress has no gateway.
      {20, "", Egress{best_on_20.best, "100.64.0.1"}, false, {}, true,
       Row{"probe", "route", "Cellular", "WARN", on_link_candidate, "addr"}, "WARN", direct_sub,
       Edge{"nic-20", nic20, isp20, "alt", 0.45, "gateway-less route candidate", false},
       Row{nic20, "Internet", on_link, "WARN", "no conventional gateway", "out"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The cases have no names, so a failure reports the index into the list, counted from 0.
    SCOPED_TRACE(::testing::Message() << "case " << i);
    fake::reset();
    fake::state().pings["192.168.1.1"] = PingResult{true, 2};
    fake::state().pings["10.0.0.1"] = PingResult{true, 4};
    // Both gateways answer in each case, so the differences between cases come from the public
    // address alone.
    if (c.public_probe_answers) fake::state().pings["223.5.5.5"] = PingResult{true, 9};
    Facts f = facts;
    Adapter cellular = test::make_adapter("Cellular", 20, {"100.64.3.9"});
    cellular.gateways = {"0.0.0.0"};
    f.adapters.push_back(cellular);
    if (c.egress) {
      f.egress.best_route_v4 = c.egress->best;
      f.egress.ipv4_gateway = c.egress->gateway;
    }
    GraphContext g(f);
    g.dns_cache = context.dns_cache;

    const auto ids = add_egress_chain(g, c.if_index, c.gateway, AddressFamily::IPv4,
                                      {.observed = c.observed, .remote_endpoints = c.peers});
    ASSERT_TRUE(ids);
    const GraphNode* isp = find_node(g, ids->isp_id);
    ASSERT_NE(isp, nullptr);
    ASSERT_FALSE(isp->items.empty());
    EXPECT_EQ(test::row_of(isp->items[0]), c.probe);
    // The probe flag marks rows backed by an active echo. The label tells them apart: "IPv4" is an
    // echo result, "route" an untested candidate and "remote" a passive peer.
    EXPECT_EQ(isp->items[0].probe, std::get<1>(c.probe) != "route" && std::get<1>(c.probe) != "remote");
    EXPECT_EQ(isp->status, c.status);
    EXPECT_EQ(isp->sub, c.sub);
    // Collecting the edges into the ISP node and comparing the whole list proves there is exactly
    // one, however many other edges the case draws.
    std::vector<Edge> into_isp;
    for (const GraphEdge& e : g.edges)
      if (e.to == ids->isp_id) into_isp.push_back(test::edge_of(e));
    EXPECT_EQ(into_isp, std::vector<Edge>{c.edge});
    if (c.nic_row) {
      const NodeItem* row = test::find_row(g, ids->nic_id, "internet-ipv4-direct");
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(test::row_of(*row), *c.nic_row);
    }
    // Peers are listed, and a passive remote node drawn, only behind an
    // observed route.
    const bool listed = std::any_of(isp->items.begin(), isp->items.end(),
                                    [](const NodeItem& item) { return item.id.starts_with("remote-"); });
    EXPECT_EQ(listed, c.observed && !c.peers.empty());
    const bool drawn =
        std::any_of(g.nodes.begin(), g.nodes.end(), [](const GraphNode& n) { return n.kind == "remote"; });
    EXPECT_EQ(drawn, c.observed && !c.peers.empty());
  }
}

TEST_F(EgressChainTest, LinkLocalIpv6GatewayIsEchoedThroughItsInterface) {
  // With no gateway given, the IPv6 one is taken from the default routes. On interface 7 the
  // metric 256 beats 512 although it is listed second, so fe80::1 wins; the route with metric 1
  // belongs to interface 9 and does not count.
  facts.routes = {test::default_route(7, "fe80::2", 512, AddressFamily::IPv6), test::default_route(7, "fe80::1", 256, AddressFamily::IPv6),
                  test::default_route(9, "fe80::9", 1, AddressFamily::IPv6)};
  // Set so that the missing DHCP row below is due to the gateway's family and not to the adapter
  // having no DHCP server.
  facts.adapters[1].dhcpv4_server = "10.0.0.1";
  // A link-local address is ambiguous without its interface, so the echo goes to fe80::1%7.
  fake::state().pings["fe80::1%7"] = PingResult{true, 3};

  const auto ids = add_egress_chain(context, 7, "", AddressFamily::IPv6, {});
  ASSERT_TRUE(ids);
  // The interface suffix stays out of ids and rows, and the two colons of fe80::1 collapse into
  // one underscore.
  EXPECT_EQ(*ids, (EgressChainIds{"nic-7", "gw-7-ipv6-fe80_1", "isp-7-ipv6-fe80_1"}));
  EXPECT_EQ(test::row_of(*test::find_row(context, "nic-7", "gateway-ipv6-fe80_1")),
            (Row{"gateway-ipv6-fe80_1", "gateway IPv6", "fe80::1", "OK", "3 ms", "out"}));
  // No DHCP row on an IPv6 gateway.
  EXPECT_EQ(test::rows_of(context, "gw-7-ipv6-fe80_1"),
            (std::vector<Row>{{"address", "IPv6", "fe80::1", "OK", "3 ms", "addr"},
                              {"internet", "Internet", "route candidate", "WARN", "not constrained/probed", "out"},
                              {"ifindex", "ifIndex", "7", "", "", "prop"}}));
  EXPECT_EQ(find_node(context, "gw-7-ipv6-fe80_1")->sub, "fe80::1 \u00b7 IPv6 via Wi-Fi");
  EXPECT_EQ(test::rows_of(context, "isp-7-ipv6-fe80_1")[0],
            (Row{"probe", "route", "Wi-Fi", "WARN", "IPv6 candidate \u00b7 not actively probed", "addr"}));
  // The public address is missing from the log because the IPv6 route is not selected; the fixture
  // sets a best route for IPv4 alone.
  EXPECT_EQ(fake::state().ping_log, std::vector<std::string>{"fe80::1%7"});
  // Caching under the scoped address keeps the same link-local gateway on two interfaces apart.
  EXPECT_TRUE(context.ping_cache.contains("fe80::1%7"));
}

TEST_F(EgressChainTest, Ipv4GatewayCompletionTakesOneIpv4Address) {
  // The adapter's list holds both families; several gateways are never
  // joined into one text and an IPv6 gateway never serves as the IPv4 one.
  const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cases{
      {{"fe80::1", "0.0.0.0", "192.168.0.1", "192.168.0.254"}, "gw-30-ipv4-192_168_0_1", "isp-30-ipv4-192_168_0_1"},
      {{"", "10.1.1.1"}, "gw-30-ipv4-10_1_1_1", "isp-30-ipv4-10_1_1_1"},
      {{"0.0.0.0"}, "", "isp-30-ipv4-direct"},
      {{"fe80::1"}, "", "isp-30-ipv4-direct"},
      {{"2408:8207::1", "::ffff:10.2.2.2"}, "", "isp-30-ipv4-direct"},
      {{}, "", "isp-30-ipv4-direct"}};
  for (const auto& [gateways, gateway_id, isp_id] : cases) {
    // Starts from empty facts, so there is no best route and the result depends on the adapter's
    // gateway list alone.
    Facts f;
    Adapter adapter = test::make_adapter("LAN", 30, {"192.168.0.9"});
    adapter.gateways = gateways;
    f.adapters = {adapter};
    GraphContext c(f);
    const auto ids = add_egress_chain(c, 30, "", AddressFamily::IPv4, {});
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->gateway_id, gateway_id) << ::testing::PrintToString(gateways);
    EXPECT_EQ(ids->isp_id, isp_id) << ::testing::PrintToString(gateways);
  }
}

TEST_F(EgressChainTest, BothFamiliesShareOneNicNode) {
  fake::state().pings["fe80::1%12"] = PingResult{true, 1};
  add_egress_chain(context, 12, "192.168.1.1", AddressFamily::IPv4, {});
  // Finds nic-12 already drawn and adds its gateway row there. The family in the row and node ids
  // keeps the two chains from overwriting each other.
  add_egress_chain(context, 12, "fe80::1", AddressFamily::IPv6, {});
  const GraphNode* nic = find_node(context, "nic-12");
  ASSERT_NE(nic, nullptr);
  EXPECT_EQ(
      std::count_if(context.nodes.begin(), context.nodes.end(), [](const GraphNode& n) { return n.kind == "nic"; }), 1);
  EXPECT_NE(test::find_row(context, "nic-12", "gateway-ipv4-192_168_1_1"), nullptr);
  EXPECT_NE(test::find_row(context, "nic-12", "gateway-ipv6-fe80_1"), nullptr);
  EXPECT_NE(find_node(context, "gw-12-ipv4-192_168_1_1"), nullptr);
  EXPECT_NE(find_node(context, "gw-12-ipv6-fe80_1"), nullptr);
}

TEST_F(EgressChainTest, MetricRowFromThePhysicalCandidateOfTheRoute) {
  // Builds a candidate from the four fields that the metric lookup is tested on; the others keep
  // their defaults.
  auto candidate = [](std::uint32_t if_index, std::string gateway, std::uint32_t total, AddressFamily family) {
    PhysicalCandidate c;
    c.if_index = if_index;
    c.gateway = std::move(gateway);
    c.total_metric = total;
    c.family = family;
    return c;
  };
  // (candidates, gateway, family, metric row value or none)
  const std::vector<std::tuple<std::vector<PhysicalCandidate>, std::string, AddressFamily, std::optional<std::string>>>
      cases{
          // The candidate with this gateway, also behind an earlier one of the interface.
          {{candidate(12, "192.168.1.254", 50, AddressFamily::IPv4), candidate(12, "192.168.1.1", 35, AddressFamily::IPv4)}, "192.168.1.1", AddressFamily::IPv4, "35"},
          // No candidate with this gateway: the first of the interface and family.
          {{candidate(7, "10.0.0.1", 10, AddressFamily::IPv4), candidate(12, "192.168.1.254", 50, AddressFamily::IPv4),
            candidate(12, "192.168.1.253", 60, AddressFamily::IPv4)},
           "192.168.1.1",
           AddressFamily::IPv4,
           "50"},
          // Another family or interface never serves.
          {{candidate(12, "192.168.1.1", 30, AddressFamily::IPv6), candidate(13, "192.168.1.1", 20, AddressFamily::IPv4)}, "192.168.1.1", AddressFamily::IPv4, std::nullopt},
          {{candidate(12, "192.168.1.1", 30, AddressFamily::IPv4), candidate(12, "fe80::1", 40, AddressFamily::IPv6)}, "fe80::1", AddressFamily::IPv6, "40"},
          {{}, "192.168.1.1", AddressFamily::IPv4, std::nullopt}};
  for (const auto& [candidates, gateway, family, metric] : cases) {
    Facts f = facts;
    f.physical_candidates = candidates;
    GraphContext g(f);
    g.dns_cache = context.dns_cache;
    ASSERT_TRUE(add_egress_chain(g, 12, gateway, family, {.internet_hop = false}));
    const NodeItem* row = test::find_row(g, "nic-12", "metric");
    // Checks presence and absence alike: without a fitting candidate the row has to be left out,
    // not shown empty. Being an assertion, it stops the test here on a mismatch, before metric
    // could be read without a value.
    ASSERT_EQ(row != nullptr, metric.has_value()) << gateway << " " << candidates.size();
    if (row) {
      EXPECT_EQ(test::row_of(*row), (Row{"metric", "metric", *metric, "", "", "prop"}));
    }
  }
}

TEST_F(EgressChainTest, DownAdapterWithoutIpv4Address) {
  // No addresses, and the last argument makes the adapter down. The chain is drawn all the same,
  // as a down interface still has a place in the graph.
  Adapter down = test::make_adapter("Spare", 31, {}, false);
  down.gateways = {"10.9.0.1"};
  facts.adapters.push_back(down);
  const auto ids = add_egress_chain(context, 31, "", AddressFamily::IPv4, {.internet_hop = false});
  ASSERT_TRUE(ids);
  const GraphNode* nic = find_node(context, ids->nic_id);
  ASSERT_NE(nic, nullptr);
  EXPECT_EQ(nic->status, "DOWN");
  EXPECT_EQ(nic->sub, "carrier / route interface");  // no assessment
  ASSERT_FALSE(nic->items.empty());
  // The ipv4 row is kept as the first row even without an address, with "--" as its value and the
  // adapter's DOWN status.
  EXPECT_EQ(test::row_of(nic->items[0]), (Row{"ipv4", "IPv4", "--", "DOWN", "", "addr"}));
}

TEST_F(EgressChainTest, CampusCallDrawsNoInternetHop) {
  const auto ids = add_egress_chain(context, 12, "192.168.1.1", AddressFamily::IPv4, {.internet_hop = false});
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (EgressChainIds{"nic-12", "gw-12-ipv4-192_168_1_1", ""}));
  EXPECT_EQ(test::node_ids(context), (std::vector<std::string>{"nic-12", "gw-12-ipv4-192_168_1_1"}));
  // The context must not record an ISP node for a call that drew none.
  EXPECT_TRUE(context.isp_nodes.empty());
}

TEST_F(EgressChainTest, UnknownInterfaceAddsNothing) {
  // No adapter has index 99, so the result is empty. Being observed with a peer does not help: the
  // interface has to be found before any node is drawn or any echo sent.
  EXPECT_FALSE(add_egress_chain(context, 99, "192.168.1.1", AddressFamily::IPv4,
                                {.observed = true, .remote_endpoints = {"223.5.5.5"}}));
  EXPECT_TRUE(context.nodes.empty());
  EXPECT_TRUE(context.edges.empty());
  EXPECT_TRUE(fake::state().ping_log.empty());
}

TEST_F(EgressChainTest, WifiLinkRowShowsTheSignal) {
  // Signal decides the form of the row and Rssi merely adds to it. With Signal alone the row reads
  // "86%"; with Rssi alone it falls back to the adapter's own speed, 866700000, shown as "866.7
  // Mbps". The empty text gives the same value, so it does not come from the report's receive
  // rate.
  const std::vector<std::pair<std::string, std::string>> cases{
      {kWlanText, "86% (-54 dBm)"},
      {"    Signal                 : 86%\r\n    Profile : x\r\n", "86%"},
      {"    Rssi                   : -54\r\n", "866.7 Mbps"},
      {"", "866.7 Mbps"}};
  for (const auto& [wlan, expected] : cases) {
    GraphContext c(facts);
    c.wlan_text = wlan;
    add_egress_chain(c, 7, "", AddressFamily::IPv4, {.internet_hop = false});
    const NodeItem* link = test::find_row(c, "nic-7", "link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->v, expected) << wlan;
  }
  // Only a Native 802.11 adapter reads the wireless report.
  add_egress_chain(context, 12, "192.168.1.1", AddressFamily::IPv4, {.internet_hop = false});
  // This context still holds the full wireless text from SetUp, so the value shows that the
  // adapter's type, not the presence of the text, decides.
  EXPECT_EQ(test::find_row(context, "nic-12", "link")->v, "1 Gbps");
}

}  // namespace
}  // namespace qv
