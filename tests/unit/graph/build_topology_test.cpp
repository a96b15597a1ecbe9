/*
 * Checks how a topology document is built from collected host facts: the ordering of the rows in
 * the "app" node, the fields copied or counted into the interception summary, and the nodes and
 * edges that the build adds. Each fixture test fills the facts first, optionally adds nodes to the
 * context, then calls build_topology, which returns the document with a display level. The call
 * also changes the context, so checks on the context's nodes are meaningful only after it. Two
 * plain tests call the ordering and summary functions directly, without a context.
 */
#include "graph/build_topology.h"

#include <gtest/gtest.h>

#include "graph/egress_chain.h"
#include "graph/tun_node.h"
#include "graph_fixture.h"

namespace qv {
namespace {

// Keeps the stored order and any duplicates, so comparing the result with a list checks position
// as well as content.
std::vector<std::string> row_ids(const GraphNode& node) {
  std::vector<std::string> ids;
  for (const NodeItem& item : node.items) ids.push_back(item.id);
  return ids;
}

TEST(RouteRowOrder, KeysOfTheAppRows) {
  // Each case holds an id, its key without a tunnel and its key with one; lower keys come first.
  // The tunnel flag only swaps "default" and the policy rows: 20 and 10 become 10 and 20.
  // "policy-" shows that the prefix is enough with nothing after it, while "Default" and
  // "default-v6x" fall to 50 because the match is exact and case-sensitive. That 50 is also the
  // result for unknown and empty ids.
  const std::vector<std::tuple<std::string, unsigned, unsigned>> cases{{"default", 20, 10},
                                                                       {"policy-1", 10, 20},
                                                                       {"policy-", 10, 20},
                                                                       {"default-v6", 25, 25},
                                                                       {"alt-12-192_168_1_1", 40, 40},
                                                                       {"route6-7-fe80_1", 40, 40},
                                                                       {"adapter-inventory", 60, 60},
                                                                       {"adapter-x", 60, 60},
                                                                       {"proxy-bypass", 70, 70},
                                                                       {"no-proxy", 70, 70},
                                                                       {"pac", 70, 70},
                                                                       {"intercept-evidence", 90, 90},
                                                                       {"wpad", 50, 50},
                                                                       {"proxy-1", 50, 50},
                                                                       {"Default", 50, 50},
                                                                       {"default-v6x", 50, 50},
                                                                       {"", 50, 50}};
  for (const auto& [id, plain, tunnel] : cases) {
    EXPECT_EQ(route_row_order_key(id, false), plain) << id;
    EXPECT_EQ(route_row_order_key(id, true), tunnel) << id;
  }
}

// GoogleTest creates a new fixture object for each test, so changes to the facts don't carry over.
// The facts are declared before the context because members are initialised in that order and the
// context is built from them. Tests go on editing the facts afterwards, and the build sees those
// edits.
struct BuildTopologyTest : test::FakeWinTest {
  Facts facts;
  GraphContext context{facts};

  void SetUp() override {
    // GoogleTest calls just the most derived SetUp, so the base set-up has to be invoked by hand.
    test::FakeWinTest::SetUp();
    test::cache_campus_resolvers(context);
  }

  void add_app_node_with_rows() {
    std::vector<NodeItem> rows;
    // The ids are deliberately out of order, also within groups sharing a key: "policy-2" precedes
    // "policy-1" and "pac" precedes "no-proxy". A sort that merely kept ties in input order would
    // fail.
    for (const char* id :
         {"adapter-inventory", "pac", "default", "wpad", "policy-2", "default-v6", "no-proxy", "proxy-bypass",
          "intercept-evidence", "alt-7-10_0_0_1", "alt-12-192_168_1_1", "route6-3-fe80_1", "policy-1"}) {
      NodeItem row = make_item(id, "k", "v", "", "", "out");
      // Wrapping the pointer in a string_view compares the characters; a plain == on two C strings
      // would compare addresses.
      if (std::string_view(id) == "default") {
        // Rows of a detail keep their order.
        row.detail = ItemDetail{
            "d", "", "flow", "", {make_item("z", "", "", "", "", "prop"), make_item("a", "", "", "", "", "prop")}};
      }
      rows.push_back(std::move(row));
    }
    add_node(context, "app", "Applications", "outbound connections \u00b7 traffic paths first", "source", "", rows,
             false);
    // A second node with rows in reverse order shows that sorting is limited to the "app" node.
    add_node(context, "other", "Other", "", "core", "",
             {make_item("b", "", "", "", "", "prop"), make_item("a", "", "", "", "", "prop")}, false);
  }
};

TEST_F(BuildTopologyTest, AppRowsSortedWithTheProxyRowsFirst) {
  add_app_node_with_rows();
  const auto [document, level] = build_topology(context);
  (void)level;
  // Rows with equal keys are ordered by id as text, not by number: "alt-12-..." comes before
  // "alt-7-..." because '1' sorts below '7'. "wpad" has no key of its own, so its 50 places it
  // between the routes at 40 and the adapter row at 60.
  const std::vector<std::string> expected{"policy-1",
                                          "policy-2",
                                          "default",
                                          "default-v6",
                                          "alt-12-192_168_1_1",
                                          "alt-7-10_0_0_1",
                                          "route6-3-fe80_1",
                                          "wpad",
                                          "adapter-inventory",
                                          "no-proxy",
                                          "pac",
                                          "proxy-bypass",
                                          "intercept-evidence"};
  EXPECT_EQ(row_ids(document.nodes[0]), expected);
  EXPECT_EQ(row_ids(*find_node(context, "app")), expected);  // sorted in the context too
  EXPECT_EQ(row_ids(document.nodes[1]), (std::vector<std::string>{"b", "a"}));
  // Index 2 is "default" in the order expected above, after the two policy rows.
  EXPECT_EQ(document.nodes[0].items[2].detail->items[0].id, "z");
}

TEST_F(BuildTopologyTest, TunnelEgressPutsTheDefaultRouteFirst) {
  // Must be set before the build, which reads it to choose the keys. "default" drops to 10 and
  // passes the policy rows at 20, while "default-v6" stays at 25 behind them.
  facts.egress.tunnel_like = true;
  add_app_node_with_rows();
  const auto [document, level] = build_topology(context);
  (void)level;
  EXPECT_EQ(row_ids(document.nodes[0]),
            (std::vector<std::string>{"default", "policy-1", "policy-2", "default-v6", "alt-12-192_168_1_1",
                                      "alt-7-10_0_0_1", "route6-3-fe80_1", "wpad", "adapter-inventory", "no-proxy",
                                      "pac", "proxy-bypass", "intercept-evidence"}));
}

TEST_F(BuildTopologyTest, DocumentOfASmallHost) {
  Adapter ethernet = test::make_adapter("Ethernet", 12, {"192.168.1.23"});
  ethernet.gateways = {"192.168.1.1"};
  Adapter tun = test::make_adapter("Meta", 25, {"198.18.0.1"});
  facts.adapters = {ethernet, tun};
  // The assessments are keyed by interface index, so 12 and 25 must match the adapters above and
  // the calls that add the nodes below.
  facts.adapter_assessments_by_if_index[12] = test::make_assessment(12, "Carrier", 0.9);
  facts.adapter_assessments_by_if_index[25] = test::make_assessment(25, "Tunnel", 1.0);
  facts.egress.best_route_v4 = BestRoute{"192.168.1.1", "192.168.1.23", 12, AddressFamily::IPv4};
  facts.egress.ipv4_gateway = "192.168.1.1";
  facts.interception.level = "POSSIBLE";
  facts.interception.score = 4.456;
  facts.interception.confidence = 0.55;
  facts.interception.reasons = {"route-source mismatch", "TUN adapter present"};
  // Only the sizes matter for these lists, so default-constructed elements are enough to produce
  // the counts expected in the summary.
  facts.candidate_listeners.resize(2);
  facts.candidate_processes.resize(1);
  facts.protocol_listeners.resize(3);
  // Two process ids against three listeners keep the process count distinct from the listener
  // count.
  facts.protocol_listener_pids = {4100, 4200};
  facts.driver_hits.resize(1);
  facts.service_hits.resize(4);
  facts.route_source.mismatch = true;
  facts.tcp_snapshots_read = 2;  // one of the three snapshots returned no table
  context.limits = GraphLimits{10, 90, 3};
  // Ping replies come from the fake state, so the test needs no network.
  fake::state().pings["192.168.1.1"] = PingResult{true, 1};
  fake::state().pings["223.5.5.5"] = PingResult{true, 8};

  add_egress_chain(context, 12, facts.egress.ipv4_gateway, AddressFamily::IPv4,
                   {.observed = true, .remote_endpoints = {"223.5.5.5"}});
  add_tun_adapter_node(context, 25, 2,
                       {.label = "process socket", .evidence = "live established socket", .confidence = 0.58});

  const auto [document, display_level] = build_topology(context);
  EXPECT_EQ(document.version, 5.2);
  EXPECT_EQ(document.profile, "general-fit-flow-first-entity-compact");
  EXPECT_EQ(document.evidenceModel,
            "entity-level topology; same PID+layer merged; strong-evidence proxy scoring with common-app negative "
            "prior; multi-snapshot runtime sockets/routes; adapter/PnP identity; interception corroboration");
  EXPECT_EQ(document.tcpSnapshots, 2u);
  EXPECT_EQ(document.limits, (GraphLimits{10, 90, 3}));

  InterceptionSummary summary;
  summary.level = "POSSIBLE";
  summary.displayLevel = "POSSIBLE";
  // The stored 4.456 is reported rounded to two decimals.
  summary.score = 4.46;
  summary.signals = {"route-source mismatch", "TUN adapter present"};
  summary.proxyLikeListeners = 2;
  summary.proxyCandidateProcesses = 1;
  summary.protocolProxyListeners = 3;
  summary.protocolProxyProcesses = 2;
  summary.driverHits = 1;
  summary.serviceHits = 4;
  summary.routeSourceMismatch = true;
  EXPECT_EQ(document.interception, summary);
  EXPECT_EQ(display_level, document.interception.displayLevel);

  // Ids appear in insertion order: the egress chain and tunnel nodes added by hand, then those
  // from the build. Dots in addresses become underscores, and the remote node's id carries the
  // gateway address, not 223.5.5.5.
  EXPECT_EQ(test::node_ids(context),
            (std::vector<std::string>{"nic-12", "gw-12-ipv4-192_168_1_1", "isp-12-ipv4-192_168_1_1",
                                      "remote-12_IPv4_192_168_1_1", "tun-25-l2", "app", "intercept-evidence",
                                      "kepportal", "kepapi"}));
  // The document holds copies of the context's stores as the build left them.
  EXPECT_EQ(document.nodes, context.nodes);
  EXPECT_EQ(document.edges, context.edges);
}

TEST_F(BuildTopologyTest, EmptyFactsStillGiveADocument) {
  // A score without a level shows that the score alone doesn't raise the level above "NONE".
  facts.interception.score = 6;
  const auto [document, display_level] = build_topology(context);
  EXPECT_EQ(display_level, "NONE");
  EXPECT_EQ(document.interception.level, "NONE");
  EXPECT_EQ(document.interception.displayLevel, "NONE");
  EXPECT_EQ(document.interception.score, 6.0);
  EXPECT_EQ(document.limits, context.limits);
  // These nodes appear even without facts; "intercept-evidence" is absent here, unlike in the
  // populated case.
  EXPECT_EQ(test::node_ids(context), (std::vector<std::string>{"app", "kepportal", "kepapi"}));
  EXPECT_EQ(test::edges_of(context),
            (std::vector<test::Edge>{{"kepportal", "api", "kepapi", "kep", 1.0, "Portal-associated API probe", true}}));
}

TEST(InterceptionScore, RoundedToTwoDecimals) {
  // 0.125 is exactly representable in binary, so it is a true tie and shows that halves round up
  // to 0.13, not to the even digit 0.12.
  const std::vector<std::pair<double, double>> cases{{6, 6.0}, {0.125, 0.13}, {3.333333, 3.33}, {0, 0}};
  for (const auto& [score, rounded] : cases) {
    Facts facts;
    facts.interception.score = score;
    EXPECT_DOUBLE_EQ(interception_summary(facts, "NONE").score, rounded) << score;
  }
}

}  // namespace
}  // namespace qv
