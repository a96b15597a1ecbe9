/*
 * Checks what add_campus_nodes draws for the Kep portal and its API: which node the portal hangs
 * off, how sure that edge is, and what the rows say. A test fills facts and the fake system state
 * (best route, pings), runs add_campus_nodes on a GraphContext and compares the result with
 * literal rows and edges. The earlier tests vary the route toward the portal, from a carrier
 * gateway through a tunnel to no route at all; the last two vary the probe results and login
 * state. Resolver results have to be cached in a context before the call, which SetUp does for the
 * shared one and a test with its own context does itself.
 */
#include "graph/campus_nodes.h"

#include <gtest/gtest.h>

#include "graph_fixture.h"

namespace qv {
namespace {

using test::Edge;
using test::Row;

// The fake best route is stored under this text, so it has to equal the address add_campus_nodes
// looks up. The expected edge labels spell the same address out and must change with it.
constexpr const char* kPortal = "10.248.98.30";

// Builds a candidate as the physical-carrier list holds it. An empty gateway means the carrier has
// none, and the portal is then expected on its nic node instead of a gw node.
PhysicalCandidate carrier(std::string name, std::uint32_t if_index, std::string gateway, std::uint32_t metric) {
  PhysicalCandidate c;
  c.friendly_name = std::move(name);
  c.if_index = if_index;
  c.gateway = std::move(gateway);
  c.total_metric = metric;
  c.family = AddressFamily::IPv4;
  return c;
}

struct CampusNodesTest : test::FakeWinTest {
  Facts facts;
  // Built from facts and still referring to it: tests change facts after this point and the
  // drawing follows. For that reason facts is declared first.
  GraphContext context{facts};

  // Ethernet (12, gateway 192.168.1.1), Ethernet 2 (14, on-link) and Wi-Fi
  // (7, gateway 10.0.0.1) are carriers; Meta (25) is a TUN adapter.
  void SetUp() override {
    test::FakeWinTest::SetUp();
    Adapter ethernet = test::make_adapter("Ethernet", 12, {"192.168.1.23"});
    ethernet.gateways = {"192.168.1.1"};
    Adapter backup = test::make_adapter("Ethernet 2", 14, {"172.16.0.9"});
    Adapter wifi = test::make_adapter("Wi-Fi", 7, {"10.0.0.5"});
    wifi.gateways = {"10.0.0.1"};
    Adapter meta = test::make_adapter("Meta", 25, {"198.18.0.1"});
    meta.if_type = 131;
    facts.adapters = {ethernet, backup, wifi, meta};
    for (std::uint32_t i : {12u, 14u, 7u})
      facts.adapter_assessments_by_if_index[i] = test::make_assessment(i, "Carrier", 0.9);
    facts.adapter_assessments_by_if_index[25] = test::make_assessment(25, "Tunnel", 1.0);
    fake::state().pings["192.168.1.1"] = PingResult{true, 1};
    fake::state().pings["10.0.0.1"] = PingResult{true, 3};
    // Without explicit results both resolvers count as failed, which is where the FAIL and T/O DNS
    // rows of the portal that is not logged in come from.
    test::cache_campus_resolvers(context);
  }

  // Sets the answer to the route lookup toward the portal. The interface index decides the path
  // taken: 12 is a carrier, 25 the tunnel. A test that never calls this has no route evidence.
  void portal_route(std::string next_hop, std::uint32_t if_index) {
    fake::state().best_routes[kPortal] = BestRoute{std::move(next_hop), "", if_index, AddressFamily::IPv4};
  }

  // Selects by the edge's target, the third field, so the edge from the portal to its API is left
  // out. The order of edges_of is kept, which lets the tests pin the order of candidates too.
  std::vector<Edge> portal_edges() const {
    std::vector<Edge> edges;
    for (const Edge& e : test::edges_of(context))
      if (std::get<2>(e) == "kepportal") edges.push_back(e);
    return edges;
  }
};

TEST_F(CampusNodesTest, PortalThroughACarrierGateway) {
  facts.campus.portal_ok = true;
  facts.campus.portal_elapsed_ms = 12;
  portal_route("192.168.1.1", 12);
  add_campus_nodes(context);
  EXPECT_EQ(portal_edges(), (std::vector<Edge>{{"gw-12-ipv4-192_168_1_1", "kepportal-1", "kepportal", "kep", 1.0,
                                                "Find-NetRoute(10.248.98.30) -> carrier gateway", false}}));
  const NodeItem* row = test::find_row(context, "gw-12-ipv4-192_168_1_1", "kepportal-1");
  ASSERT_TRUE(row);
  EXPECT_EQ(test::row_of(*row), (Row{"kepportal-1", "Kep Portal", kPortal, "OK", "12 ms", "out"}));
  EXPECT_TRUE(row->probe);
  // The campus chain has no Internet hop.
  EXPECT_FALSE(find_node(context, "isp-12-ipv4-192_168_1_1"));
}

TEST_F(CampusNodesTest, NextHopOfTheCarrierRoute) {
  struct Case {
    std::string name;
    std::uint32_t if_index;
    std::string next_hop;
    std::vector<RouteEntry> routes;
    Edge edge;
  };
  const std::string gateway_label = "Find-NetRoute(10.248.98.30) -> carrier gateway";
  const std::string gatewayless_label = "Find-NetRoute(10.248.98.30) -> gateway-less carrier";
  const std::vector<Case> cases{
      {"on-link portal: the interface's lowest-metric default route",
       12,
       "0.0.0.0",
       {test::default_route(12, "192.168.1.254", 50), test::default_route(12, "192.168.1.1", 5),
        test::default_route(12, "192.168.1.2", 5), test::default_route(7, "10.0.0.1", 1)},
       {"gw-12-ipv4-192_168_1_1", "kepportal-1", "kepportal", "kep", 1.0, gateway_label, true}},
      {"empty next hop and an on-link default route", 12, "", {test::default_route(12, "0.0.0.0", 5)},
       {"nic-12", "kepportal-1", "kepportal", "kep", 0.9, gatewayless_label, true}},
      {"on-link portal and no default route", 14, "0.0.0.0", {},
       {"nic-14", "kepportal-1", "kepportal", "kep", 0.9, gatewayless_label, true}},
      {"\"::\" next hop", 14, "::", {test::default_route(14, "", 5)},
       {"nic-14", "kepportal-1", "kepportal", "kep", 0.9, gatewayless_label, true}},
      {"an adapter gateway does not stand in for a route's next hop", 12, "0.0.0.0", {},
       {"nic-12", "kepportal-1", "kepportal", "kep", 0.9, gatewayless_label, true}},
  };
  for (const Case& c : cases) {
    // The reset also drops what SetUp registered, so the ping is set again here, and the new
    // context needs its resolvers cached again. A context shared between cases would still hold
    // the edges of the case before.
    fake::reset();
    fake::state().pings["192.168.1.1"] = PingResult{true, 1};
    facts.routes = c.routes;
    GraphContext fresh{facts};
    test::cache_campus_resolvers(fresh);
    fake::state().best_routes[kPortal] = BestRoute{c.next_hop, "", c.if_index, AddressFamily::IPv4};
    add_campus_nodes(fresh);
    // The same selection as portal_edges, which reads the fixture's context and not this one.
    std::vector<Edge> edges;
    for (const Edge& e : test::edges_of(fresh))
      if (std::get<2>(e) == "kepportal") edges.push_back(e);
    EXPECT_EQ(edges, (std::vector<Edge>{c.edge})) << c.name;
    for (const GraphNode& node : fresh.nodes)
      EXPECT_FALSE(node.id.ends_with("-0_0_0_0") || node.id == "gw-12-ipv4-" || node.id == "gw-14-ipv4-")
          << c.name << ": " << node.id;
  }
}

// The route enters interface 25, so it does not tell which carrier lies beneath, and each usable
// candidate gets an edge. They come out by rising metric, 25, 35, 45, not in list order; the first
// has confidence 0.58, the others 0.42. Interface 99 has no adapter in facts and gets no edge.
TEST_F(CampusNodesTest, PortalBehindATunnelHangsOffEveryCarrierCandidate) {
  portal_route("198.18.0.2", 25);
  facts.physical_candidates_v4 = {carrier("Ethernet", 12, "192.168.1.1", 35), carrier("Ethernet 2", 14, "", 45),
                                  carrier("Wi-Fi", 7, "10.0.0.1", 25), carrier("Gone", 99, "10.9.9.1", 60)};
  add_campus_nodes(context);
  const std::string label = "target route enters TUN; viable underlying carrier candidate \u00b7 metric ";
  EXPECT_EQ(portal_edges(),
            (std::vector<Edge>{{"gw-7-ipv4-10_0_0_1", "kepportal-1", "kepportal", "kep", 0.58, label + "25", true},
                               {"gw-12-ipv4-192_168_1_1", "kepportal-2", "kepportal", "kep", 0.42, label + "35", true},
                               {"nic-14", "kepportal-3", "kepportal", "kep", 0.42, label + "45", true}}));
  EXPECT_EQ(test::row_of(*test::find_row(context, "nic-14", "kepportal-3")),
            (Row{"kepportal-3", "Kep Portal", kPortal, "FAIL", "T/O", "out"}));
  // The tunnel adapter is not a carrier and must not be drawn as one.
  EXPECT_FALSE(find_node(context, "nic-25"));
}

TEST_F(CampusNodesTest, AtMostSixTunnelCandidates) {
  portal_route("198.18.0.2", 25);
  // Eight candidates with metrics 10 to 17, each with an adapter of its own, so that the cap is
  // the reason two are missing and not an unknown interface.
  for (std::uint32_t i = 0; i < 8; ++i) {
    Adapter a = test::make_adapter("Carrier " + std::to_string(i), 100 + i, {"10.1." + std::to_string(i) + ".2"});
    facts.adapters.push_back(a);
    facts.physical_candidates_v4.push_back(carrier(a.friendly_name, a.if_index, "10.1." + std::to_string(i) + ".1", 10 + i));
  }
  add_campus_nodes(context);
  EXPECT_EQ(portal_edges().size(), 6u);
}

TEST_F(CampusNodesTest, WithoutRouteEvidenceTheExistingGatewaysAreCandidates) {
  // No route toward the portal; two gateways drawn by earlier steps.
  add_node(context, "gw-7-ipv4-10_0_0_1", "Gateway", "", "gw", "OK", {}, false);
  // A candidate needs both the node and its entry in gateway_nodes, keyed by interface, family and
  // address. The expected order is that of text, where "12" comes before "7", although gw-7 was
  // added first. Confidence drops to 0.3 for both.
  add_node(context, "gw-12-ipv4-192_168_1_1", "Gateway", "", "gw", "OK", {}, false);
  context.gateway_nodes.emplace("7|IPv4|10.0.0.1", "gw-7-ipv4-10_0_0_1");
  context.gateway_nodes.emplace("12|IPv4|192.168.1.1", "gw-12-ipv4-192_168_1_1");
  add_campus_nodes(context);
  const std::string label = "no target-specific carrier evidence; existing gateway candidate";
  EXPECT_EQ(portal_edges(),
            (std::vector<Edge>{{"gw-12-ipv4-192_168_1_1", "kepportal-1", "kepportal", "kep", 0.3, label, true},
                               {"gw-7-ipv4-10_0_0_1", "kepportal-2", "kepportal", "kep", 0.3, label, true}}));
}

TEST_F(CampusNodesTest, RowsOfALoggedInPortalAndAnApiThatOnlyAcceptsTcp) {
  CampusFacts& campus = facts.campus;
  campus.portal_ok = true;
  campus.portal_elapsed_ms = 31;
  campus.online = true;
  campus.user_name = "u1";
  campus.api_ok = campus.api_reachable = true;
  campus.api_elapsed_ms = 4;
  // Status 0 together with api_reachable stands for a port that accepts TCP but gives no HTTP
  // answer. The API rows then read "closed" and are still OK.
  campus.api_status = 0;
  campus.api_title = "";
  // Only the first resolver has an answer from the collector. The second must fall back to the
  // cached probe, and its row is OK although the flag here is false.
  campus.dns = {{"10.248.1.1", CampusDnsAnswer{"198.18.0.7", "proxy", true}},
                {"10.248.1.2", CampusDnsAnswer{"", "", false}}};
  // Replaces the failed results cached by SetUp, primary first, then backup. The 0 ms of the
  // backup is a valid time and must not be shown as T/O.
  test::cache_campus_resolvers(context, DnsProbeResult{"198.18.0.9", 6, true}, DnsProbeResult{"220.181.38.150", 0, true});
  add_campus_nodes(context);

  const GraphNode* portal = find_node(context, "kepportal");
  ASSERT_TRUE(portal);
  EXPECT_EQ(std::tie(portal->label, portal->sub, portal->kind, portal->status, portal->sel),
            std::make_tuple("Kep Portal", "HTTP probe \u00b7 srun login", "kep", "OK", false));
  EXPECT_EQ(test::rows_of(portal->items),
            (std::vector<Row>{{"address", "IPv4", kPortal, "OK", "31 ms", "addr"},
                              {"api", "Kep API", "10.248.98.31:8800", "OK", "4 ms", "out"},
                              {"http", "HTTP", "srun_portal", "OK", "", "prop"},
                              {"login", "login", "u1", "OK", "", "prop"},
                              {"dns-0", "DNS", "10.248.1.1", "OK", "6 ms", "prop"},
                              {"dns-1", "DNS(\u5907)", "10.248.1.2", "OK", "0 ms", "prop"}}));
  std::vector<bool> probes;
  for (const NodeItem& item : portal->items) probes.push_back(item.probe);
  // The rows that show a time are flagged as probes: address, API and both DNS rows. The http and
  // login rows show none and are not.
  EXPECT_EQ(probes, (std::vector<bool>{true, true, false, false, true, true}));

  const NodeItem& primary = portal->items[4];
  ASSERT_TRUE(primary.detail);
  EXPECT_EQ(std::tie(primary.detail->label, primary.detail->sub, primary.detail->kind, primary.detail->status),
            std::make_tuple("DNS 10.248.1.1", "Kep resolver \u00b7 primary", "dns", "OK"));
  // The collector's answer and kind stand; without its answer the cache's.
  EXPECT_EQ(test::rows_of(primary.detail->items),
            (std::vector<Row>{{"resolve", "resolve", "www.baidu.com", "OK", "", "prop"},
                              {"answer", "answer", "198.18.0.7", "OK", "", "prop"},
                              {"flag", "flag", "proxy", "", "", "prop"},
                              {"time", "time", "6 ms", "OK", "", "prop"}}));
  EXPECT_EQ(portal->items[5].detail->sub, "Kep resolver \u00b7 backup");
  EXPECT_EQ(test::rows_of(portal->items[5].detail->items)[1], (Row{"answer", "answer", "220.181.38.150", "OK", "", "prop"}));

  const GraphNode* api = find_node(context, "kepapi");
  ASSERT_TRUE(api);
  EXPECT_EQ(std::tie(api->label, api->sub, api->kind, api->status), std::make_tuple("Kep API", "MsgApi", "kep", "OK"));
  EXPECT_EQ(test::rows_of(api->items), (std::vector<Row>{{"address", "IPv4", "10.248.98.31:8800", "OK", "4 ms", "addr"},
                                                         {"http8800", "HTTP:8800", "closed", "OK", "", "prop"},
                                                         {"title", "title", "", "", "", "prop"}}));
  // No route and no gateway node exist in this test, so nothing leads into the portal and the edge
  // to its API stands alone.
  EXPECT_EQ(test::edges_of(context),
            (std::vector<Edge>{{"kepportal", "api", "kepapi", "kep", 1.0, "Portal-associated API probe", false}}));
}

// Each result is judged by itself: the portal fails while its API stays OK, and a 404 counts as an
// answer. An elapsed time of -1 is shown as T/O, and user_name is ignored while online is false.
TEST_F(CampusNodesTest, RowsOfAPortalThatIsNotLoggedIn) {
  CampusFacts& campus = facts.campus;
  campus.portal_ok = false;
  campus.portal_elapsed_ms = -1;
  campus.online = false;
  campus.user_name = "ignored";
  campus.api_ok = true;
  campus.api_reachable = true;
  campus.api_status = 404;
  campus.api_elapsed_ms = 8;
  campus.api_title = "Not Found";
  add_campus_nodes(context);
  EXPECT_EQ(test::rows_of(context, "kepportal"),
            (std::vector<Row>{{"address", "IPv4", kPortal, "FAIL", "T/O", "addr"},
                              {"api", "Kep API", "10.248.98.31:8800", "OK", "8 ms", "out"},
                              {"http", "HTTP", "srun_portal", "FAIL", "", "prop"},
                              {"login", "login", "not detected", "WARN", "", "prop"},
                              {"dns-0", "DNS", "10.248.1.1", "FAIL", "T/O", "prop"},
                              {"dns-1", "DNS(\u5907)", "10.248.1.2", "FAIL", "T/O", "prop"}}));
  // A failed resolver keeps its four detail rows, with answer and flag left empty, so the layout
  // does not depend on success.
  EXPECT_EQ(test::rows_of(find_node(context, "kepportal")->items[4].detail->items),
            (std::vector<Row>{{"resolve", "resolve", "www.baidu.com", "FAIL", "", "prop"},
                              {"answer", "answer", "", "FAIL", "", "prop"},
                              {"flag", "flag", "", "", "", "prop"},
                              {"time", "time", "T/O", "FAIL", "", "prop"}}));
  EXPECT_EQ(test::rows_of(context, "kepapi")[1], (Row{"http8800", "HTTP:8800", "404", "OK", "", "prop"}));
  EXPECT_EQ(test::rows_of(context, "kepapi")[2], (Row{"title", "title", "Not Found", "", "", "prop"}));
  EXPECT_EQ(find_node(context, "kepportal")->status, "FAIL");
}

}  // namespace
}  // namespace qv
