/*
 * Checks how select_egress turns best-route answers, a route table and a map of adapter
 * assessments into one EgressFacts record. A test fills an EgressQueries, passes it with
 * hand-written routes and assessments, and compares the fields that come back. The
 * next_egress_default_route step functions and adapter_ipv4_cidr are also called directly with
 * their own inputs. Tests share no state, so the expected values follow from the rows written in
 * each test and from the adapter and route fixtures.
 */
#include "facts/egress_selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/unit/facts/adapter_fixtures.h"

namespace qv {
namespace {

using namespace qv::test;

// The next hop comes before the source and both are strings, so swapping them still compiles. An
// empty next hop matches any next hop, while the interface index and family still have to match.
BestRoute best(std::string next_hop, std::string source, std::uint32_t if_index, AddressFamily family) {
  return BestRoute{std::move(next_hop), std::move(source), if_index, family};
}

// Ties an assessment to the adapter by name and interface index and leaves the remaining members
// at their defaults, so that a test depends on the role alone.
AdapterAssessment assessment_with_role(const Adapter& a, std::string role) {
  AdapterAssessment r;
  r.name = a.friendly_name;
  r.if_index = a.if_index;
  r.role = std::move(role);
  return r;
}

// A default route qualifies only if its family, its interface and, unless the best next hop is
// empty, its next hop agree with the best route. The lowest metric among the qualifying rows is
// then chosen.
TEST(EgressDefaultRoute, ChoosesByNextHopThenLowestMetricThenTableOrder) {
  struct Case {
    const char* name;
    std::string best_next_hop;
    std::vector<RouteEntry> routes;
    std::optional<RouteEntry> expected;
  };
  // These two rows differ only in metric. The two after them have lower metrics, 5 and 1, but the
  // wrong next hop or interface for most lookups, so comparing metrics before filtering would pick
  // the wrong row.
  const RouteEntry a25 = default_v4("192.168.1.1", 7, 25);
  const RouteEntry a35 = default_v4("192.168.1.1", 7, 35);
  const RouteEntry other_hop = default_v4("192.168.1.254", 7, 5);
  const RouteEntry other_if = default_v4("192.168.1.1", 8, 1);
  const RouteEntry on_link = default_v4("0.0.0.0", 7, 10);

  const std::vector<Case> table = {
      {"lower metric wins whatever the order", "192.168.1.1", {a35, other_if, a25}, a25},
      {"another next hop or interface never matches", "192.168.1.1", {other_hop, other_if}, std::nullopt},
      {"empty best next hop accepts every next hop", "", {a35, other_hop, on_link}, other_hop},
      {"on-link best next hop matches the on-link row only", "0.0.0.0", {a25, on_link}, on_link},
      {"only more specific routes", "192.168.1.1",
       {route_v4("0.0.0.0", 1, "192.168.1.1", 7), route_v4("128.0.0.0", 1, "192.168.1.1", 7)}, std::nullopt},
      {"IPv6 rows of the same interface are not IPv4 default routes", "",
       {default_v6("fe80::1", 7), route_v6("0.0.0.0", 0, "0.0.0.0", 7)}, std::nullopt},
      {"no routes at all", "192.168.1.1", {}, std::nullopt},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    EgressQueries q;
    q.best_route_v4 = best(c.best_next_hop, "192.168.1.20", 7, AddressFamily::IPv4);
    const EgressFacts e = select_egress(q, c.routes, {});
    EXPECT_EQ(e.default_route_v4, c.expected);
  }
}

TEST(EgressDefaultRoute, EqualMetricsKeepTableOrder) {
  // Two rows that differ only in their next hop; the best next hop is
  // empty, so both match and the first in the table is chosen.
  const std::vector<RouteEntry> routes = {default_v4("10.0.0.2", 7, 30), default_v4("10.0.0.1", 7, 30)};
  EgressQueries q;
  q.best_route_v4 = best("", "10.0.0.9", 7, AddressFamily::IPv4);
  EXPECT_EQ(select_egress(q, routes, {}).default_route_v4->next_hop, "10.0.0.2");
}

// The caller owns the position cursor. Each call resumes behind the previous match and returns
// nullptr once the table is exhausted. The step functions only filter; choosing by metric is a
// separate concern.
TEST(EgressDefaultRoute, StepFunctionsYieldEveryMatchInOrder) {
  // For interface 11 and fe80::1 the rows at index 0 and 3 match. Index 1 is IPv4, index 2 is on
  // interface 12 and index 4 has another next hop.
  const std::vector<RouteEntry> routes = {default_v6("fe80::1", 11, 256), default_v4("10.0.0.1", 11, 5),
                                          default_v6("fe80::1", 12, 1), default_v6("fe80::1", 11, 16),
                                          default_v6("fe80::2", 11, 1)};
  const BestRoute b = best("fe80::1", "2001:db8::20", 11, AddressFamily::IPv6);
  std::size_t position = 0;
  std::vector<std::uint32_t> metrics;
  while (const RouteEntry* r = next_egress_default_route_v6(routes, position, b)) metrics.push_back(r->metric);
  // 256 comes before 16 because matches are returned in table order, not sorted by metric.
  EXPECT_EQ(metrics, (std::vector<std::uint32_t>{256, 16}));
  // The call that returns nullptr leaves the cursor at the end of the table, here 5, so a further
  // call would find nothing more.
  EXPECT_EQ(position, routes.size());

  // The loop above used up the cursor, so it must go back to 0 before another scan. The first IPv4
  // call stops at index 1, and the second finds no further IPv4 row.
  position = 0;
  EXPECT_EQ(next_egress_default_route_v4(routes, position, best("", "", 11, AddressFamily::IPv4))->next_hop, "10.0.0.1");
  EXPECT_EQ(next_egress_default_route_v4(routes, position, best("", "", 11, AddressFamily::IPv4)), nullptr);
}

TEST(EgressSelection, GatewaysAreEmptyForOnLinkAndMissingRoutes) {
  struct Case {
    const char* name;
    std::vector<RouteEntry> routes;
    std::string v4, v6;
  };
  const std::vector<Case> table = {
      {"real next hops", {default_v4("192.168.1.1", 7), default_v6("fe80::1", 7)}, "192.168.1.1", "fe80::1"},
      {"on-link next hops", {default_v4("0.0.0.0", 7), default_v6("::", 7)}, "", ""},
      {"empty next hops", {default_v4("", 7), default_v6("", 7)}, "", ""},
      {"no default routes", {route_v4("192.168.1.0", 24, "0.0.0.0", 7)}, "", ""},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    EgressQueries q;
    // With an empty best next hop each default route on interface 7 matches, so the row's own next
    // hop decides the gateway. It also leaves nothing to fall back on in the row without default
    // routes.
    q.best_route_v4 = best("", "192.168.1.20", 7, AddressFamily::IPv4);
    q.best_route_v6 = best("", "2001:db8::20", 7, AddressFamily::IPv6);
    const EgressFacts e = select_egress(q, c.routes, {});
    EXPECT_EQ(e.ipv4_gateway, c.v4);
    EXPECT_EQ(e.ipv6_gateway, c.v6);
  }
}

TEST(EgressSelection, WithoutAMatchingDefaultRouteTheGatewayIsTheBestRoutesNextHop) {
  // The probe leaves by a more specific route than the interface's default
  // route (a host route through a second gateway, a tunnel's 0/1 and 128/1):
  // the egress gateway is the hop the system chose, not another one.
  struct Case {
    const char* name;
    std::string best_v4, best_v6;
    std::vector<RouteEntry> routes;
    // Tells apart the two ways to reach a gateway, from a matching default route or from the best
    // route's next hop, which can give the same text.
    bool default_v4_found;
    std::string v4, v6;
  };
  // The default route goes through .1 and the /32 host route through .254, both on interface 7, so
  // the interface alone cannot tell which gateway is in use.
  const std::vector<RouteEntry> host_route = {default_v4("192.168.77.1", 7), route_v4("223.5.5.5", 32, "192.168.77.254", 7),
                                              default_v6("fe80::1", 7)};
  const std::vector<Case> table = {
      {"host route through a second gateway", "192.168.77.254", "fe80::2", host_route, false, "192.168.77.254",
       "fe80::2"},
      {"only more specific routes", "198.18.0.2", "",
       {route_v4("0.0.0.0", 1, "198.18.0.2", 7), route_v4("128.0.0.0", 1, "198.18.0.2", 7)}, false, "198.18.0.2", ""},
      {"on-link best next hops stay gateway-less", "0.0.0.0", "::", host_route, false, "", ""},
      {"a matching default route keeps its next hop", "192.168.77.1", "fe80::1", host_route, true, "192.168.77.1",
       "fe80::1"},
      {"a matching on-link default route stays gateway-less", "0.0.0.0", "::",
       {default_v4("0.0.0.0", 7), default_v6("::", 7)}, true, "", ""},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    EgressQueries q;
    q.best_route_v4 = best(c.best_v4, "192.168.77.10", 7, AddressFamily::IPv4);
    q.best_route_v6 = best(c.best_v6, "2001:db8::20", 7, AddressFamily::IPv6);
    const EgressFacts e = select_egress(q, c.routes, {});
    EXPECT_EQ(e.default_route_v4.has_value(), c.default_v4_found);
    EXPECT_EQ(e.ipv4_gateway, c.v4);
    EXPECT_EQ(e.ipv6_gateway, c.v6);
  }
}

// Fills both families at once to check that each output field draws on the right input and that
// IPv4 and IPv6 values are not crossed.
TEST(EgressSelection, FullSelectionThroughAnEthernetCarrier) {
  Adapter eth = ethernet(7);
  // The first entry is the unspecified address and the second is real but not the source. Only a
  // lookup by the route's source address reaches the third.
  eth.ipv4_addresses = {{"0.0.0.0", 0}, {"192.168.1.5", 24}, {"192.168.1.20", 24}};
  AdapterAssessmentMap assessments;
  // The map key is the interface index, and it has to equal the best route's index for the
  // assessment to be found.
  assessments[7] = assessment_with_role(eth, "Carrier");

  EgressQueries q;
  q.best_route_v4 = best("192.168.1.1", "192.168.1.20", 7, AddressFamily::IPv4);
  q.best_route_v6 = best("fe80::1", "2001:db8::20", 7, AddressFamily::IPv6);
  q.name_adapter_v4 = eth;
  q.adapter_v4 = eth;
  q.name_adapter_v6 = eth;
  // One family succeeds and the other fails, so mixing up the two results would flip both
  // reachability expectations.
  q.reach_v4 = PingResult{true, 12};
  q.reach_v6 = PingResult{false, -1};
  const std::vector<RouteEntry> routes = {default_v4("192.168.1.1", 7, 0), default_v6("fe80::1", 7, 256)};

  const EgressFacts e = select_egress(q, routes, assessments);
  EXPECT_EQ(e.egress_if_index, 7u);
  EXPECT_EQ(e.adapter_name, "Ethernet");
  EXPECT_EQ(e.ipv4_adapter_name, "Ethernet");
  EXPECT_EQ(e.ipv6_adapter_name, "Ethernet");
  EXPECT_EQ(e.ipv4_source, "192.168.1.20");
  EXPECT_EQ(e.ipv6_source, "2001:db8::20");
  EXPECT_EQ(e.adapter_ipv4_cidr, "192.168.1.20/24");  // the source's entry, not the first
  ASSERT_TRUE(e.adapter.has_value());
  EXPECT_EQ(e.adapter->friendly_name, "Ethernet");
  ASSERT_TRUE(e.assessment.has_value());
  EXPECT_EQ(e.assessment->role, "Carrier");
  EXPECT_FALSE(e.tunnel_like);
  EXPECT_EQ(e.ipv4_gateway, "192.168.1.1");
  EXPECT_EQ(e.ipv6_gateway, "fe80::1");
  EXPECT_TRUE(e.internet_reachable_v4);
  EXPECT_FALSE(e.internet_reachable_v6);
  EXPECT_EQ(e.best_route_v4, q.best_route_v4);
  EXPECT_EQ(e.best_route_v6, q.best_route_v6);
}

// Tunnel and SuspectedTunnel both make the egress tunnel-like, whereas AmbiguousRoute does not,
// although adapter and routes are the same in each round.
TEST(EgressSelection, TunnelEgressIsTunnelLike) {
  const Adapter tun = wintun(21);
  for (const char* role : {"Tunnel", "SuspectedTunnel", "AmbiguousRoute"}) {
    SCOPED_TRACE(role);
    AdapterAssessmentMap assessments;
    assessments[21] = assessment_with_role(tun, role);
    EgressQueries q;
    q.best_route_v4 = best("198.18.0.2", "198.18.0.1", 21, AddressFamily::IPv4);
    q.name_adapter_v4 = tun;
    q.adapter_v4 = tun;
    // The only route is a /1, so no default route is reported. The name, the role and the address
    // must still be filled, because they do not depend on finding one.
    const EgressFacts e = select_egress(q, {route_v4("0.0.0.0", 1, "198.18.0.2", 21)}, assessments);
    EXPECT_EQ(e.adapter_name, "Meta");
    EXPECT_EQ(e.tunnel_like, std::string(role) != "AmbiguousRoute");
    EXPECT_EQ(e.assessment->role, role);
    EXPECT_FALSE(e.default_route_v4.has_value());
    EXPECT_EQ(e.adapter_ipv4_cidr, "198.18.0.1/30");
  }
}

// Without a best route the result must stay empty even though adapters, routes and an assessment
// are supplied.
TEST(EgressSelection, NoBestRouteAtAll) {
  AdapterAssessmentMap assessments;
  // Index 0 is also what egress_if_index holds when there is no route. Looking up the map without
  // first checking for a route would find this Tunnel entry and set tunnel_like.
  assessments[0] = AdapterAssessment{};
  assessments[0].role = "Tunnel";
  EgressQueries q;
  q.name_adapter_v4 = ethernet();  // ignored without a route
  q.adapter_v4 = ethernet();
  q.name_adapter_v6 = ethernet();
  // These default routes sit on interface 0 for the same reason: they would match if a missing
  // best route were treated as one with index 0.
  const EgressFacts e = select_egress(q, {default_v4("192.168.1.1", 0), default_v6("fe80::1", 0)}, assessments);
  EXPECT_EQ(e.egress_if_index, 0u);
  EXPECT_EQ(e.adapter_name, "");
  EXPECT_EQ(e.ipv4_adapter_name, "");
  EXPECT_EQ(e.ipv6_adapter_name, "");
  EXPECT_EQ(e.ipv4_source, "");
  EXPECT_EQ(e.ipv6_source, "");
  EXPECT_FALSE(e.adapter.has_value());
  EXPECT_FALSE(e.assessment.has_value());
  EXPECT_FALSE(e.default_route_v4.has_value());
  EXPECT_FALSE(e.default_route_v6.has_value());
  EXPECT_FALSE(e.tunnel_like);
  EXPECT_EQ(e.adapter_ipv4_cidr, "");
}

// The index, source and gateway come from the best route and survive a missing adapter. The name
// and the adapter record need the adapter queries, and the assessment needs an entry in the map.
TEST(EgressSelection, RouteWithoutAdapterOrAssessment) {
  EgressQueries q;
  q.best_route_v4 = best("192.168.1.1", "192.168.1.20", 7, AddressFamily::IPv4);
  const EgressFacts no_adapter = select_egress(q, {default_v4("192.168.1.1", 7)}, {});
  EXPECT_EQ(no_adapter.egress_if_index, 7u);
  EXPECT_EQ(no_adapter.adapter_name, "");
  EXPECT_EQ(no_adapter.ipv4_source, "192.168.1.20");
  EXPECT_EQ(no_adapter.ipv4_gateway, "192.168.1.1");
  EXPECT_FALSE(no_adapter.assessment.has_value());

  q.adapter_v4 = ethernet(7);
  q.name_adapter_v4 = ethernet(7);
  const EgressFacts no_assessment = select_egress(q, {}, {});
  EXPECT_EQ(no_assessment.adapter_name, "Ethernet");
  EXPECT_TRUE(no_assessment.adapter.has_value());
  EXPECT_FALSE(no_assessment.assessment.has_value());
  EXPECT_FALSE(no_assessment.tunnel_like);
}

TEST(AdapterIpv4Cidr, SourceFirstThenFirstRealAddress) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::uint8_t>> addresses;
    std::optional<BestRoute> route;
    std::string expected;
  };
  const std::vector<Case> table = {
      {"source address", {{"10.0.0.1", 8}, {"192.168.1.20", 24}}, best("", "192.168.1.20", 7, AddressFamily::IPv4), "192.168.1.20/24"},
      {"source not on the adapter", {{"10.0.0.1", 8}}, best("", "172.16.0.1", 7, AddressFamily::IPv4), "10.0.0.1/8"},
      {"empty source", {{"0.0.0.0", 0}, {"10.0.0.1", 8}}, best("", "", 7, AddressFamily::IPv4), "10.0.0.1/8"},
      {"no route", {{"10.0.0.1", 8}}, std::nullopt, "10.0.0.1/8"},
      {"only the unspecified address", {{"0.0.0.0", 0}}, best("", "", 7, AddressFamily::IPv4), ""},
      {"no IPv4 address", {}, best("", "192.168.1.20", 7, AddressFamily::IPv4), ""},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    Adapter a = ethernet();
    a.ipv4_addresses = c.addresses;
    EXPECT_EQ(adapter_ipv4_cidr(a, c.route), c.expected);
  }
}

}  // namespace
}  // namespace qv
