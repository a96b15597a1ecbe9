/*
 * Checks how a process's established sockets are grouped into live routes, and how the remote ends
 * seen beyond an ISP node are added to the graph. Grouping reads sockets, adapters, assessments
 * and routes from facts, asks the faked Windows layer for the best route to a peer, and caches the
 * result per process in the context. A socket's own local address outranks that route when the
 * interface is chosen. The remote endpoints are only recorded as observed, and calls with the same
 * key share one node.
 */
#include "graph/live_routes.h"

#include <gtest/gtest.h>

#include "facts/proxy_references.h"
#include "graph_fixture.h"

namespace qv {
namespace {

using test::Edge;
using test::Row;

// TcpSocketEntry takes both addresses, then state, pid and both ports, which is not the order of
// these parameters. Pid 500 is the process most tests ask about.
TcpSocketEntry established(std::string local, std::uint16_t local_port, std::string remote, std::uint16_t remote_port,
                           std::uint32_t pid = 500) {
  return TcpSocketEntry{std::move(local), std::move(remote), kTcpStateEstablished, pid, local_port, remote_port};
}

struct LiveRoutesTest : test::FakeWinTest {
  Facts facts;
  GraphContext context{facts};

  // Ethernet (12) is a carrier with IPv4 and IPv6 default routes; Meta (25)
  // is a suspected tunnel whose default route is on-link.
  void SetUp() override {
    // The base class resets the fake, so it has to run before the routes below are entered.
    test::FakeWinTest::SetUp();
    Adapter ethernet =
        test::make_adapter("Ethernet", 12, {"192.168.1.23", "192.168.1.24", "192.168.1.25", "192.168.1.26"});
    ethernet.ipv6_addresses = {{"2408:8207::23", 64}};
    Adapter tun = test::make_adapter("Meta", 25, {"198.18.0.1"});
    facts.adapters = {ethernet, tun};
    // A group takes its role and confidence from the assessment stored under its interface index.
    facts.adapter_assessments_by_if_index[12] = test::make_assessment(12, "Carrier", 0.9);
    facts.adapter_assessments_by_if_index[25] = test::make_assessment(25, "SuspectedTunnel", 0.75);
    facts.routes = {test::default_route(12, "192.168.1.254", 50), test::default_route(12, "192.168.1.1", 25),
                    test::default_route(25, "0.0.0.0", 0), test::default_route(12, "fe80::1", 256, AddressFamily::IPv6)};
    facts.local_addresses_normalized = {"192.168.1.23", "192.168.1.24",  "192.168.1.25",
                                        "192.168.1.26", "2408:8207::23", "198.18.0.1"};
    facts.local_addresses_raw = {"localhost", "desk-01"};

    // Keyed by peer address; each entry holds next hop, source address, interface index and
    // family.
    auto& routes = fake::state().best_routes;
    routes["8.8.8.8"] = BestRoute{"192.168.1.1", "192.168.1.23", 12, AddressFamily::IPv4};
    routes["8.8.4.4"] = BestRoute{"192.168.1.1", "192.168.1.23", 12, AddressFamily::IPv4};
    routes["192.168.1.50"] = BestRoute{"0.0.0.0", "192.168.1.23", 12, AddressFamily::IPv4};
    routes["1.1.1.1"] = BestRoute{"0.0.0.0", "198.18.0.1", 25, AddressFamily::IPv4};
    routes["2400:3200::1"] = BestRoute{"fe80::1", "2408:8207::23", 12, AddressFamily::IPv6};
  }
};

// Five of the ten sockets qualify: three over Ethernet IPv4, one over Ethernet IPv6 and one over
// Meta. Meta's socket is seen before the IPv6 one, yet its group comes last, so groups are not
// returned in order of first appearance.
TEST_F(LiveRoutesTest, SocketsAreGroupedByInterfaceFamilyAndNextHop) {
  facts.tcp_connections = {
      established("192.168.1.23", 50001, "8.8.8.8", 443),
      established("198.18.0.1", 50002, "1.1.1.1", 443),
      established("2408:8207::23", 50003, "2400:3200::1", 443),
      established("127.0.0.1", 50004, "127.0.0.1", 7890),       // loopback peer
      established("192.168.1.23", 50005, "192.168.1.24", 445),  // another address of this host
      established("192.168.1.23", 50006, "0.0.0.0", 0),
      established("192.168.1.23", 50007, "8.8.4.4", 53),
      established("192.168.1.23", 50008, "192.168.1.50", 22),         // on-link peer
      established("192.168.1.23", 50009, "9.9.9.9", 443, 501),        // another process
      TcpSocketEntry{"192.168.1.23", "8.8.8.8", 6, 500, 50010, 443},  // not established
  };
  const std::vector<LiveRouteGroup> groups = group_live_sockets_by_route(context, 500);
  ASSERT_EQ(groups.size(), 3u);

  LiveRouteGroup lan;
  lan.label = "Ethernet";
  lan.next_hop = "192.168.1.1";
  lan.role = "Carrier";
  lan.remote_endpoints = {"8.8.8.8:443", "8.8.4.4:53", "192.168.1.50:22"};
  lan.local_addresses = {"192.168.1.23"};
  lan.evidence = "live established socket + local source/interface";
  lan.confidence = 0.9;
  lan.socket_count = 3;
  lan.if_index = 12;
  lan.family = AddressFamily::IPv4;
  lan.carrier = true;
  EXPECT_EQ(groups[0], lan);

  LiveRouteGroup v6 = lan;
  v6.next_hop = "fe80::1";
  // IPv6 addresses are bracketed so that the port stays distinguishable from the address.
  v6.remote_endpoints = {"[2400:3200::1]:443"};
  v6.local_addresses = {"2408:8207::23"};
  v6.socket_count = 1;
  v6.family = AddressFamily::IPv6;
  EXPECT_EQ(groups[1], v6);

  LiveRouteGroup tun;
  tun.label = "Meta";
  tun.next_hop = "";
  tun.role = "SuspectedTunnel";
  tun.remote_endpoints = {"1.1.1.1:443"};
  tun.local_addresses = {"198.18.0.1"};
  tun.evidence = "live established socket + local source/interface";
  tun.confidence = 0.75;
  tun.socket_count = 1;
  tun.if_index = 25;
  tun.family = AddressFamily::IPv4;
  tun.tunnel_like = true;
  EXPECT_EQ(groups[2], tun);
}

TEST_F(LiveRoutesTest, CapsOnEndpointsAndLocalAddresses) {
  const std::vector<std::string> locals{"192.168.1.23", "192.168.1.24", "192.168.1.25", "192.168.1.26",
                                        "192.168.1.23", "192.168.1.24", "192.168.1.25"};
  for (std::size_t i = 0; i < locals.size(); ++i) {
    const std::string peer = "8.8.8." + std::to_string(i + 1);
    fake::state().best_routes[peer] = BestRoute{"192.168.1.1", locals[i], 12, AddressFamily::IPv4};
    facts.tcp_connections.push_back(established(locals[i], static_cast<std::uint16_t>(50000 + i), peer, 443));
  }
  const std::vector<LiveRouteGroup> groups = group_live_sockets_by_route(context, 500);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].socket_count, 7u);
  EXPECT_EQ(groups[0].remote_endpoints,
            (std::vector<std::string>{"8.8.8.1:443", "8.8.8.2:443", "8.8.8.3:443", "8.8.8.4:443", "8.8.8.5:443"}));
  EXPECT_EQ(groups[0].local_addresses, (std::vector<std::string>{"192.168.1.23", "192.168.1.24", "192.168.1.25"}));
}

TEST_F(LiveRoutesTest, UnboundSocketGoesByRouteUntilALocalSourceUpgradesTheGroup) {
  facts.tcp_connections = {established("0.0.0.0", 50001, "8.8.8.8", 443),
                           established("0.0.0.0", 50002, "203.0.113.9", 443)};  // no route, no adapter: left out
  // Groups are cached per context and process, so the first look uses its own context. Otherwise
  // the second call would return the old result without the added socket.
  GraphContext first_only(facts);
  const auto by_route = group_live_sockets_by_route(first_only, 500);
  ASSERT_EQ(by_route.size(), 1u);
  EXPECT_EQ(by_route[0].evidence, "live established socket + Find-NetRoute");
  EXPECT_EQ(by_route[0].label, "Ethernet");
  EXPECT_EQ(by_route[0].next_hop, "192.168.1.1");
  // The address is the one the socket reports, not the source address of the route.
  EXPECT_EQ(by_route[0].local_addresses, std::vector<std::string>{"0.0.0.0"});

  facts.tcp_connections.push_back(established("192.168.1.23", 50003, "8.8.4.4", 443));
  const auto upgraded = group_live_sockets_by_route(context, 500);
  // The bound socket leads to the same interface, family and next hop, so it joins the existing
  // group and replaces the weaker evidence text. The count is 2 because the peer without a route
  // is still left out.
  ASSERT_EQ(upgraded.size(), 1u);
  EXPECT_EQ(upgraded[0].evidence, "live established socket + local source/interface");
  EXPECT_EQ(upgraded[0].socket_count, 2u);
}

TEST_F(LiveRoutesTest, SocketBoundToTheCarrierKeepsItsOwnInterfaceAndGateway) {
  // The system would send 1.0.0.1 through the tunnel, but the socket is
  // bound to the Ethernet address: the group is Ethernet's, and its next hop
  // is Ethernet's lowest-metric default gateway, not the tunnel's hop.
  fake::state().best_routes["1.0.0.1"] = BestRoute{"198.18.0.2", "198.18.0.1", 25, AddressFamily::IPv4};
  fake::state().best_routes["2606:4700::1111"] = BestRoute{"fe80::9", "fdfe::1", 25, AddressFamily::IPv6};
  facts.tcp_connections = {established("192.168.1.23", 50001, "1.0.0.1", 443),
                           established("2408:8207::23", 50002, "2606:4700::1111", 443),
                           established("192.168.1.24", 50003, "1.0.0.1", 853)};
  const auto groups = group_live_sockets_by_route(context, 500);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].if_index, 12u);
  EXPECT_EQ(groups[0].label, "Ethernet");
  EXPECT_EQ(groups[0].next_hop, "192.168.1.1");
  EXPECT_EQ(groups[0].role, "Carrier");
  EXPECT_EQ(groups[0].evidence, "live established socket + local source/interface");
  EXPECT_EQ(groups[0].socket_count, 2u);
  EXPECT_EQ(groups[0].remote_endpoints, (std::vector<std::string>{"1.0.0.1:443", "1.0.0.1:853"}));
  // Each family takes the interface's default gateway of its own family.
  EXPECT_EQ(groups[1].if_index, 12u);
  EXPECT_EQ(groups[1].family, AddressFamily::IPv6);
  EXPECT_EQ(groups[1].next_hop, "fe80::1");
}

// The socket added after the first call must not show up, so facts have to be complete before the
// groups of a process are first requested.
TEST_F(LiveRoutesTest, GroupsAreComputedOncePerProcess) {
  facts.tcp_connections = {established("192.168.1.23", 50001, "8.8.8.8", 443)};
  const auto first = group_live_sockets_by_route(context, 500);
  facts.tcp_connections.push_back(established("198.18.0.1", 50002, "1.1.1.1", 443));
  EXPECT_EQ(group_live_sockets_by_route(context, 500), first);
  // A process without qualifying sockets is cached as an empty list.
  EXPECT_TRUE(group_live_sockets_by_route(context, 777).empty());
  // The entry must exist even though it is empty; that is what tells "computed, nothing found"
  // from "not computed yet".
  ASSERT_TRUE(context.route_groups.contains(777));
  EXPECT_TRUE(context.route_groups.at(777).empty());
}

// The adapter is still known, so the socket is grouped, but with zero confidence and neither the
// carrier nor the tunnel flag.
TEST_F(LiveRoutesTest, UnassessedAdapterGivesAnUnknownRole) {
  facts.adapter_assessments_by_if_index.clear();
  facts.tcp_connections = {established("192.168.1.23", 50001, "8.8.8.8", 443)};
  const auto groups = group_live_sockets_by_route(context, 500);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].role, "Unknown");
  EXPECT_EQ(groups[0].confidence, 0.0);
  EXPECT_FALSE(groups[0].tunnel_like);
  EXPECT_FALSE(groups[0].carrier);
}

// Empty and wildcard addresses are not local, while loopback is, without being in either list.
// Host names match regardless of case, and 2408:8207:0::23 matches because it is normalized to
// 2408:8207::23 before the comparison.
TEST_F(LiveRoutesTest, LocalAddressTest) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"", false},         {"0.0.0.0", false}, {"::", false},     {"127.0.0.1", true},    {"::1", true},
      {"localhost", true}, {"DESK-01", true},  {"desk-01", true}, {"192.168.1.23", true}, {"2408:8207:0::23", true},
      {"8.8.8.8", false},  {"desk-02", false}};
  for (const auto& [host, local] : cases) EXPECT_EQ(is_local_address(facts, host), local) << host;
}

// Two ISP nodes let a test reach the same remote node from different sources.
struct PassiveRemoteTest : test::FakeWinTest {
  Facts facts;
  GraphContext context{facts};
  void SetUp() override {
    test::FakeWinTest::SetUp();
    add_node(context, "isp-a", "Internet / ISP", "", "isp", "OK", {}, false);
    add_node(context, "isp-b", "Internet / ISP", "", "isp", "OK", {}, false);
  }
};

TEST_F(PassiveRemoteTest, OnlyAdjacentRepeatsAreRemoved) {
  // The id is built from the key, with the bars and dots replaced by underscores.
  EXPECT_EQ(add_passive_remote_endpoints(context, "isp-a", "12|IPv4|10.0.0.1", {"a", "a", "b"}),
            "remote-12_IPv4_10_0_0_1");
  EXPECT_EQ(test::rows_of(context, "remote-12_IPv4_10_0_0_1"),
            (std::vector<Row>{
                {"address", "remote", "a", "OK", "passively observed established socket \u00b7 not probed", "addr"},
                {"endpoint-1", "remote", "b", "", "passive socket observation", "prop"},
                {"mode", "mode", "passive only", "", "no reachability probe issued", "prop"}}));
  const GraphNode* remote = find_node(context, "remote-12_IPv4_10_0_0_1");
  EXPECT_EQ(remote->label, "Remote endpoint(s)");
  EXPECT_EQ(remote->sub, "observed beyond ISP \u00b7 identity/role not assumed");
  EXPECT_EQ(remote->kind, "remote");
  EXPECT_EQ(remote->status, "OK");
  EXPECT_EQ(test::rows_of(context, "isp-a"),
            (std::vector<Row>{{"remote-hop", "remote", "a", "OK", "passively observed; no probe", "out"}}));
  EXPECT_EQ(test::edges_of(context), (std::vector<Edge>{{"isp-a", "remote-hop", "remote-12_IPv4_10_0_0_1", "main", 1.0,
                                                         "passive established socket endpoint", false}}));

  // The second "a" is not adjacent to the first, so it stays. Its row survives the duplicate-id
  // rule because endpoint ids are numbered by position here and not built from the address.
  add_passive_remote_endpoints(context, "isp-b", "k2", {"a", "b", "a"});
  EXPECT_EQ(test::rows_of(context, "remote-k2"),
            (std::vector<Row>{
                {"address", "remote", "a", "OK", "passively observed established socket \u00b7 not probed", "addr"},
                {"endpoint-1", "remote", "b", "", "passive socket observation", "prop"},
                {"endpoint-2", "remote", "a", "", "passive socket observation", "prop"},
                {"mode", "mode", "passive only", "", "no reachability probe issued", "prop"}}));
}

TEST_F(PassiveRemoteTest, AtMostEightAddressesAndNothingWithoutAny) {
  std::vector<std::string> many{""};
  for (int i = 1; i <= 10; ++i) many.push_back("10.0.0." + std::to_string(i) + ":443");
  add_passive_remote_endpoints(context, "isp-a", "k", many);
  const std::vector<Row> rows = test::rows_of(context, "remote-k");
  ASSERT_EQ(rows.size(), 9u);  // address, seven endpoints, mode
  EXPECT_EQ(std::get<2>(rows[7]), "10.0.0.8:443");

  // With no usable address or no ISP node id the result is an empty string, and no node, row or
  // edge is left behind.
  EXPECT_EQ(add_passive_remote_endpoints(context, "isp-b", "k3", {"", ""}), "");
  EXPECT_EQ(add_passive_remote_endpoints(context, "", "k4", {"a"}), "");
  EXPECT_EQ(find_node(context, "remote-k3"), nullptr);
  EXPECT_EQ(find_node(context, "remote-k4"), nullptr);
  EXPECT_TRUE(test::rows_of(context, "isp-b").empty());
  EXPECT_EQ(context.edges.size(), 1u);
}

TEST_F(PassiveRemoteTest, SecondCallWithTheSameKeyExtendsTheNode) {
  add_passive_remote_endpoints(context, "isp-a", "k", {"8.8.8.8:443", "1.1.1.1:443"});
  EXPECT_EQ(add_passive_remote_endpoints(context, "isp-b", "k", {"1.1.1.1:443", "9.9.9.9:443", "8.8.8.8:443"}),
            "remote-k");
  EXPECT_EQ(
      test::rows_of(context, "remote-k"),
      (std::vector<Row>{
          {"address", "remote", "8.8.8.8:443", "OK", "passively observed established socket \u00b7 not probed", "addr"},
          {"endpoint-1", "remote", "1.1.1.1:443", "", "passive socket observation", "prop"},
          {"mode", "mode", "passive only", "", "no reachability probe issued", "prop"},
          {"endpoint-9_9_9_9_443", "remote", "9.9.9.9:443", "", "passive socket observation", "prop"}}));
  // The ISP row shows the first address of its own call, not the first one stored in the shared
  // node.
  EXPECT_EQ(test::rows_of(context, "isp-b"),
            (std::vector<Row>{{"remote-hop", "remote", "1.1.1.1:443", "OK", "passively observed; no probe", "out"}}));
  EXPECT_EQ(test::edges_of(context),
            (std::vector<Edge>{
                {"isp-a", "remote-hop", "remote-k", "main", 1.0, "passive established socket endpoint", false},
                {"isp-b", "remote-hop", "remote-k", "main", 1.0, "passive established socket endpoint", false}}));
  // Two ISP nodes and the one remote node they share.
  EXPECT_EQ(context.nodes.size(), 3u);
}

}  // namespace
}  // namespace qv
