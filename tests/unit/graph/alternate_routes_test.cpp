#include "graph/alternate_routes.h"

#include <gtest/gtest.h>

#include "graph/app_node.h"
#include "graph_fixture.h"

namespace qv {
namespace {

using test::Edge;
using test::Row;

struct AlternateRoutesTest : test::FakeWinTest {
  Facts facts;
  GraphContext context{facts};

  // Three up carriers: Ethernet (12) is the selected IPv4 egress, Ethernet 2
  // (14) and Wi-Fi (7) have default routes of their own.
  void SetUp() override {
    test::FakeWinTest::SetUp();
    Adapter ethernet = test::make_adapter("Ethernet", 12, {"192.168.1.23"});
    ethernet.gateways = {"192.168.1.1"};
    Adapter backup = test::make_adapter("Ethernet 2", 14, {"192.168.2.9"});
    backup.gateways = {"192.168.2.1"};
    Adapter wifi = test::make_adapter("Wi-Fi", 7, {"10.0.0.5"});
    wifi.gateways = {"10.0.0.1"};
    facts.adapters = {ethernet, backup, wifi};
    for (std::uint32_t i : {12u, 14u, 7u})
      facts.adapter_assessments_by_if_index[i] = test::make_assessment(i, "Carrier", 0.9);
    facts.physical_candidates_v4 = {test::make_candidate("Ethernet", 12, "192.168.1.1", 35),
                                    test::make_candidate("Ethernet 2", 14, "192.168.2.1", 35),
                                    test::make_candidate("Wi-Fi", 7, "10.0.0.1", 25)};

    EgressFacts& egress = facts.egress;
    egress.best_route_v4 = BestRoute{"192.168.1.1", "192.168.1.23", 12, AddressFamily::IPv4};
    egress.egress_if_index = 12;
    egress.adapter = ethernet;
    egress.assessment = facts.adapter_assessments_by_if_index[12];
    egress.adapter_name = "Ethernet";
    egress.ipv4_gateway = "192.168.1.1";
    fake::state().pings["192.168.1.1"] = PingResult{true, 1};
    fake::state().pings["223.5.5.5"] = PingResult{true, 8};
  }

  std::vector<Row> route_rows() const {
    std::vector<Row> rows;
    for (const Row& row : test::rows_of(context, "app"))
      if (std::get<0>(row).starts_with("alt-") || std::get<0>(row).starts_with("route6-")) rows.push_back(row);
    return rows;
  }

  std::vector<Edge> route_edges() const {
    std::vector<Edge> edges;
    for (const Edge& e : test::edges_of(context))
      if (std::get<0>(e) == "app" && std::get<1>(e) != "default") edges.push_back(e);
    return edges;
  }
};

TEST_F(AlternateRoutesTest, CarriersBesideTheSelectedRouteAreAlternates) {
  add_application_root(context);
  add_alternate_routes(context);
  // By metric, then interface index; the selected route is not drawn again.
  EXPECT_EQ(route_rows(), (std::vector<Row>{{"alt-7-10_0_0_1", "route(alt)", "Wi-Fi", "WARN", "metric 25", "out"},
                                            {"alt-14-192_168_2_1", "route(alt)", "Ethernet 2", "WARN", "metric 35", "out"}}));
  EXPECT_EQ(route_edges(),
            (std::vector<Edge>{
                {"app", "alt-7-10_0_0_1", "nic-7", "alt", 0.45, "UP default-route candidate \u00b7 effective metric 25", false},
                {"app", "alt-14-192_168_2_1", "nic-14", "alt", 0.45,
                 "UP default-route candidate \u00b7 effective metric 35", false}}));
  // Each alternate ends in a standby Internet hop.
  ASSERT_TRUE(find_node(context, "isp-14-ipv4-192_168_2_1"));
  EXPECT_EQ(find_node(context, "isp-14-ipv4-192_168_2_1")->status, "WARN");
}

TEST_F(AlternateRoutesTest, OnLinkSelectedRouteIsNotDrawnAgainAsAnAlternate) {
  // The egress default route names no next hop: the selected chain took the
  // adapter's gateway, the candidate of the same route carries it as well.
  facts.egress.best_route_v4->next_hop = "0.0.0.0";
  facts.egress.ipv4_gateway = "";
  facts.physical_candidates_v4.push_back(test::make_candidate("Ethernet", 12, "192.168.1.254", 40));
  add_application_root(context);
  ASSERT_EQ(context.selected_routes, (TextSet{"12|IPv4|"}));
  add_alternate_routes(context);
  EXPECT_EQ(route_rows(),
            (std::vector<Row>{{"alt-7-10_0_0_1", "route(alt)", "Wi-Fi", "WARN", "metric 25", "out"},
                              {"alt-14-192_168_2_1", "route(alt)", "Ethernet 2", "WARN", "metric 35", "out"},
                              {"alt-12-192_168_1_254", "route(alt)", "Ethernet", "WARN", "metric 40", "out"}}));
  EXPECT_TRUE(is_drawn_route(context, facts.physical_candidates_v4[0]));
  EXPECT_FALSE(is_drawn_route(context, facts.physical_candidates_v4[3]));
}

TEST_F(AlternateRoutesTest, ARouteDrawnEarlierIsMatchedByTheGatewayItsChainTook) {
  // An earlier step recorded a route of Ethernet 2 (14), whose adapter lists
  // 192.168.2.1: with an empty next hop when its default route is on-link,
  // and the chain then went through the adapter's gateway. A candidate of the
  // same interface and family is that route when the gateway its own chain
  // takes is the same, however either names it.
  struct Case {
    const char* name;
    std::string recorded;
    std::vector<RouteEntry> routes;
    std::vector<PhysicalCandidate> v4;
    std::vector<PhysicalCandidate> v6;
    std::vector<Row> rows;
  };
  using test::default_route;
  using test::make_candidate;
  constexpr AddressFamily v6 = AddressFamily::IPv6;
  const Row alt_1{"alt-14-192_168_2_1", "route(alt)", "Ethernet 2", "WARN", "metric 35", "out"};
  const Row alt_254{"alt-14-192_168_2_254", "route(alt)", "Ethernet 2", "WARN", "metric 45", "out"};
  const Row route6_2{"route6-14-fe80_2", "route6(alt)", "Ethernet 2", "WARN", "metric 20", "out"};
  const Row route6_direct{"route6-14-", "route6(alt)", "Ethernet 2", "WARN", "metric 10", "out"};
  const std::vector<Case> cases{
      {"on-link observed, the adapter's gateway as candidate", "14|IPv4|", {default_route(14, "0.0.0.0", 10)},
       {make_candidate("Ethernet 2", 14, "192.168.2.1", 35)}, {}, {}},
      {"the same gateway on both sides", "14|IPv4|192.168.2.1", {default_route(14, "192.168.2.1", 10)},
       {make_candidate("Ethernet 2", 14, "192.168.2.1", 35)}, {}, {}},
      {"on-link observed, a default route through another gateway", "14|IPv4|",
       {default_route(14, "0.0.0.0", 10), default_route(14, "192.168.2.254", 20)},
       {make_candidate("Ethernet 2", 14, "192.168.2.1", 35), make_candidate("Ethernet 2", 14, "192.168.2.254", 45)},
       {},
       {alt_254}},
      {"another gateway observed", "14|IPv4|192.168.2.254", {default_route(14, "192.168.2.1", 10)},
       {make_candidate("Ethernet 2", 14, "192.168.2.1", 35)}, {}, {alt_1}},
      {"another interface observed", "7|IPv4|", {default_route(14, "0.0.0.0", 10)},
       {make_candidate("Ethernet 2", 14, "192.168.2.1", 35)}, {}, {alt_1}},
      {"another family observed", "14|IPv6|", {default_route(14, "0.0.0.0", 10)},
       {make_candidate("Ethernet 2", 14, "192.168.2.1", 35)}, {}, {alt_1}},
      {"IPv6 observed without next hop, the interface's lowest route as candidate", "14|IPv6|",
       {default_route(14, "fe80::2", 1, v6)}, {}, {make_candidate("Ethernet 2", 14, "fe80::2", 20, v6)}, {}},
      {"IPv6 observed on-link beside a route through a gateway", "14|IPv6|",
       {default_route(14, "::", 1, v6), default_route(14, "fe80::2", 5, v6)}, {},
       {make_candidate("Ethernet 2", 14, "", 10, v6), make_candidate("Ethernet 2", 14, "fe80::2", 20, v6)},
       {route6_2}},
      {"IPv6 observed through its gateway, the on-link route beside it", "14|IPv6|fe80::2",
       {default_route(14, "::", 1, v6), default_route(14, "fe80::2", 5, v6)}, {},
       {make_candidate("Ethernet 2", 14, "", 10, v6), make_candidate("Ethernet 2", 14, "fe80::2", 20, v6)},
       {route6_direct}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Facts f = facts;
    f.routes = c.routes;
    f.physical_candidates_v4 = c.v4;
    f.physical_candidates_v6 = c.v6;
    f.egress = EgressFacts{};
    GraphContext g{f};
    add_node(g, "app", "Applications", "", "source", "", {}, false);
    g.selected_routes.insert(c.recorded);
    add_alternate_routes(g);
    std::vector<Row> rows;
    for (const Row& row : test::rows_of(g, "app"))
      if (std::get<0>(row).starts_with("alt-") || std::get<0>(row).starts_with("route6-")) rows.push_back(row);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(AlternateRoutesTest, AHostRouteThroughASecondGatewayIsTheSelectedChain) {
  // The public probe leaves Ethernet by a host route through 192.168.1.254;
  // the default route through 192.168.1.1 carries no probe and stays a
  // standby candidate beside it.
  facts.egress.best_route_v4->next_hop = "192.168.1.254";
  facts.egress.ipv4_gateway = "192.168.1.254";
  facts.physical_candidates_v4 = {test::make_candidate("Ethernet", 12, "192.168.1.1", 35)};
  fake::state().pings["192.168.1.254"] = PingResult{true, 3};
  add_application_root(context);
  add_alternate_routes(context);
  EXPECT_EQ(context.selected_routes, (TextSet{"12|IPv4|192.168.1.254"}));
  EXPECT_EQ(test::row_of(*test::find_row(context, "gw-12-ipv4-192_168_1_254", "internet")),
            (Row{"internet", "Internet", "223.5.5.5", "OK", "active probe", "out"}));
  EXPECT_EQ(test::rows_of(context, "isp-12-ipv4-192_168_1_254"),
            (std::vector<Row>{{"probe", "IPv4", "223.5.5.5", "OK", "8 ms", "addr"}}));
  EXPECT_EQ(route_rows(), (std::vector<Row>{{"alt-12-192_168_1_1", "route(alt)", "Ethernet", "WARN", "metric 35", "out"}}));
  EXPECT_EQ(test::row_of(*test::find_row(context, "gw-12-ipv4-192_168_1_1", "internet")),
            (Row{"internet", "Internet", "route candidate", "WARN", "not constrained/probed", "out"}));
  EXPECT_EQ(find_node(context, "isp-12-ipv4-192_168_1_1")->status, "WARN");
  std::vector<Edge> chain;
  for (const Edge& e : test::edges_of(context))
    if (std::get<0>(e) != "app") chain.push_back(e);
  EXPECT_EQ(chain,
            (std::vector<Edge>{
                {"nic-12", "gateway-ipv4-192_168_1_254", "gw-12-ipv4-192_168_1_254", "main", 1.0, "interface IPv4 next hop", false},
                {"gw-12-ipv4-192_168_1_254", "internet", "isp-12-ipv4-192_168_1_254", "main", 1.0, "active internet probe", false},
                {"nic-12", "gateway-ipv4-192_168_1_1", "gw-12-ipv4-192_168_1_1", "main", 1.0, "interface IPv4 next hop", false},
                {"gw-12-ipv4-192_168_1_1", "internet", "isp-12-ipv4-192_168_1_1", "alt", 0.45, "standby route candidate", false}}));
}

TEST_F(AlternateRoutesTest, WithoutADrawnSelectedChainEveryCarrierIsAnAlternate) {
  // No step drew the selected route (no "app" chain for it): nothing is
  // taken for the selected route.
  add_node(context, "app", "Applications", "", "source", "", {}, false);
  add_alternate_routes(context);
  EXPECT_EQ(route_rows().size(), 3u);
  EXPECT_FALSE(is_drawn_route(context, facts.physical_candidates_v4[0]));
}

TEST_F(AlternateRoutesTest, Ipv6CandidatesOnTheSelectedInterfaceAreTheSelectedRoute) {
  facts.physical_candidates_v4.clear();
  fake::state().pings["fe80::1%12"] = PingResult{true, 2};
  fake::state().pings["2400:3200::1"] = PingResult{true, 11};
  facts.egress.best_route_v6 = BestRoute{"fe80::1", "2408:8207::23", 12, AddressFamily::IPv6};
  facts.egress.ipv6_gateway = "";
  facts.physical_candidates_v6 = {test::make_candidate("Wi-Fi", 7, "fe80::7", 20, AddressFamily::IPv6),
                                  test::make_candidate("Ethernet", 12, "fe80::1", 10, AddressFamily::IPv6),
                                  test::make_candidate("Ethernet 2", 14, "fe80::2", 30, AddressFamily::IPv6)};
  add_node(context, "app", "Applications", "", "source", "", {}, false);
  context.selected_routes.insert("14|IPv6|fe80::2");  // drawn by an earlier step
  add_alternate_routes(context);
  EXPECT_EQ(route_rows(), (std::vector<Row>{{"route6-12-fe80_1", "route6", "Ethernet", "OK", "metric 10", "out"},
                                            {"route6-7-fe80_7", "route6(alt)", "Wi-Fi", "WARN", "metric 20", "out"}}));
  EXPECT_EQ(route_edges(),
            (std::vector<Edge>{{"app", "route6-12-fe80_1", "nic-12", "main", 1.0, "selected IPv6 default route", false},
                               {"app", "route6-7-fe80_7", "nic-7", "alt", 0.45, "UP IPv6 default-route candidate", false}}));
  // Nothing was observed on the selected route: its gateway shows the public
  // echo as an active probe, and no connection is claimed beyond it.
  EXPECT_EQ(test::row_of(*test::find_row(context, "gw-12-ipv6-fe80_1", "internet")),
            (Row{"internet", "Internet", "2400:3200::1", "OK", "active probe", "out"}));
  EXPECT_EQ(test::rows_of(context, "isp-12-ipv6-fe80_1"),
            (std::vector<Row>{{"probe", "IPv6", "2400:3200::1", "OK", "11 ms", "addr"}}));
  std::vector<Edge> beyond;
  for (const Edge& e : test::edges_of(context))
    if (std::get<0>(e) == "gw-12-ipv6-fe80_1") beyond.push_back(e);
  EXPECT_EQ(beyond, (std::vector<Edge>{{"gw-12-ipv6-fe80_1", "internet", "isp-12-ipv6-fe80_1", "main", 1.0,
                                        "active internet probe", false}}));

  // A named IPv6 gateway makes only its own candidate the selected one.
  Facts named = facts;
  named.egress.ipv6_gateway = "fe80::99";
  GraphContext other{named};
  add_node(other, "app", "Applications", "", "source", "", {}, false);
  add_alternate_routes(other);
  ASSERT_TRUE(test::find_row(other, "app", "route6-12-fe80_1"));
  EXPECT_EQ(test::find_row(other, "app", "route6-12-fe80_1")->k, "route6(alt)");
}

TEST_F(AlternateRoutesTest, CandidateWithoutAdapterIsSkipped) {
  facts.physical_candidates_v4 = {test::make_candidate("Gone", 99, "10.9.9.1", 5)};
  add_node(context, "app", "Applications", "", "source", "", {}, false);
  add_alternate_routes(context);
  EXPECT_TRUE(route_rows().empty());
  EXPECT_TRUE(route_edges().empty());
  EXPECT_EQ(test::node_ids(context), (std::vector<std::string>{"app"}));
}

TEST(CandidatesByMetric, StableByMetricThenInterface) {
  const std::vector<PhysicalCandidate> ordered = candidates_by_metric(
      {test::make_candidate("a", 12, "g1", 35), test::make_candidate("b", 7, "g2", 35), test::make_candidate("c", 12, "g3", 25), test::make_candidate("d", 7, "g4", 35)});
  std::vector<std::string> names;
  for (const PhysicalCandidate& c : ordered) names.push_back(c.friendly_name);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "b", "d", "a"}));
}

}  // namespace
}  // namespace qv
