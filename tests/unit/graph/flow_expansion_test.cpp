/*
 * Pins down how expand_flow_contexts turns queued process flows into rows, edges, further nodes
 * and further queued flows. A test fills a Facts value with sockets, listeners, routes and cores,
 * queues a flow with start_flow, runs the expansion and then compares the graph with literal rows
 * and edges. The start flow has to be queued before the expansion runs, because the queue is its
 * input. Table tests build a separate GraphContext per case and reset the global fake state with
 * it. The last two tests queue nothing themselves and run build_topology over a complete host
 * instead.
 */
#include "graph/flow_expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "graph/build_topology.h"
#include "graph/process_entities.h"
#include "graph_fixture.h"

namespace qv {
namespace {

using test::Edge;
using test::Row;

// These texts are compared character for character with edge evidence and with row meta, so a
// rewording in the expander has to be repeated here. They also stand for different strengths: the
// tests below pair the peer text with 1.0, the fallback text with 0.96 and the configured text
// with 0.72.
constexpr std::string_view kPeer = "live local TCP + reverse peer owner";
constexpr std::string_view kFallback = "live local TCP + listener owner fallback";
constexpr std::string_view kConfig = "runtime-config local endpoint + listener owner";
constexpr std::string_view kLocalSource = "live established socket + local source/interface";
// A suffix, not an evidence text of its own: it begins with a blank and the separator, so it is
// appended directly to kLocalSource. The two whole-build tests expect the joined text with
// confidence 0.92.
constexpr std::string_view kConfiguredOutbound =
    " \u00b7 configured local proxy owner + live proxy-process outbound socket";
// Also a suffix. Added to kPeer it marks a relation of a core, and the expected confidence drops
// from 1.0 to 0.72 with status WARN.
constexpr std::string_view kProcessWide = " \u00b7 process-wide relation; logical flow not correlated";

// The parameters follow the reading order of a connection, local end then remote end, while the
// aggregate takes both addresses, then state and PID, then both ports. The initialisation is
// positional, so a change in the member order of TcpSocketEntry must be followed here.
TcpSocketEntry established(std::string local, std::uint16_t local_port, std::string remote, std::uint16_t remote_port,
                           std::uint32_t pid) {
  return TcpSocketEntry{std::move(local), std::move(remote), kTcpStateEstablished, pid, local_port, remote_port};
}

// A listener has no remote end, so that side is filled with the unspecified address and port 0.
TcpSocketEntry listening(std::string address, std::uint16_t port, std::uint32_t pid) {
  return TcpSocketEntry{std::move(address), "0.0.0.0", kTcpStateListen, pid, port, 0};
}

// Parsing runs with exceptions turned off, so malformed text gives a discarded value instead of a
// throw. The expectation then reports the text itself, and the test goes on with that discarded
// value.
nlohmann::json connection(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(value.is_discarded()) << text;
  return value;
}

// Ethernet (12) and Wi-Fi (13) are carriers, Meta (25) a tunnel. Processes:
// 500 a browser, 4100 a mihomo core, 4200 and 4300 local helpers.
struct FlowExpansionTest : test::FakeWinTest {
  Facts facts;
  // Declared after facts because members are initialised in declaration order and the context is
  // built from them. Tests go on filling facts after this point and expect the expansion to see
  // the additions, so the context looks at this object and not at a snapshot.
  GraphContext context{facts};

  void SetUp() override {
    test::FakeWinTest::SetUp();
    Adapter ethernet = test::make_adapter("Ethernet", 12, {"192.168.1.23"});
    ethernet.gateways = {"192.168.1.1"};
    Adapter wifi = test::make_adapter("Wi-Fi", 13, {"10.0.0.5"});
    wifi.gateways = {"10.0.0.1"};
    Adapter meta = test::make_adapter("Meta", 25, {"198.18.0.1"});
    facts.adapters = {ethernet, wifi, meta};
    // The keys are interface indexes and must match those of the adapters above. The role given
    // here decides how a route is expected to be drawn: sockets on 12 or 13 end in a "nic-" node,
    // sockets on 25 in a "tun-" node that leads on to the core.
    facts.adapter_assessments_by_if_index[12] = test::make_assessment(12, "Carrier", 0.95);
    facts.adapter_assessments_by_if_index[13] = test::make_assessment(13, "Carrier", 0.9);
    facts.adapter_assessments_by_if_index[25] = test::make_assessment(25, "Tunnel", 1.0);
    facts.local_addresses_normalized = {"192.168.1.23", "10.0.0.5", "198.18.0.1"};
    facts.local_addresses_raw = {"localhost", "desk-01"};
    facts.processes_by_pid[500] = ProcessEntry{"browser", "", "", 500};
    facts.processes_by_pid[4100] = ProcessEntry{"mihomo", "", "", 4100};
    facts.processes_by_pid[4200] = ProcessEntry{"lanproxy", "", "", 4200};
    facts.processes_by_pid[4300] = ProcessEntry{"helper", "", "", 4300};
    // fresh_context copies these limits, so table cases run under the same ones. The two
    // node-limit tests overwrite maxNodes after their start flow has been added.
    context.limits = GraphLimits{10, 90, 3};
    // Answers for both carrier gateways and one outside address. fresh_context repeats the same
    // three after its reset, so the two lists have to be kept in step.
    fake::state().pings["192.168.1.1"] = PingResult{true, 1};
    fake::state().pings["10.0.0.1"] = PingResult{true, 2};
    fake::state().pings["223.5.5.5"] = PingResult{true, 8};
  }

  // Replaces the list of cores instead of adding to it, so a second call discards the proxies and
  // connections of the first. The PID equals that of the "mihomo" process entry, which is what
  // makes a flow started for 4100 a flow of the core.
  void make_core(std::vector<ConfiguredProxy> proxies = {}, std::vector<nlohmann::json> connections = {}) {
    CoreInfo core;
    core.name = "mihomo";
    core.image_path = "C:\\Tools\\mihomo.exe";
    core.pid = 4100;
    core.proxies = std::move(proxies);
    core.connections = std::move(connections);
    facts.core_infos = {core};
  }

  // Sets the system's best route only. facts.routes stays empty, so a test that needs a default
  // route in the table has to add it itself.
  void carrier_egress() {
    facts.egress.best_route_v4 = BestRoute{"192.168.1.1", "192.168.1.23", 12, AddressFamily::IPv4};
    facts.egress.adapter_name = "Ethernet";
    facts.egress.ipv4_gateway = "192.168.1.1";
  }

  // The system proxy is the core's listener 127.0.0.1:7890, and the browser
  // (500) is connected to it.
  void system_proxy_core() {
    make_core();
    facts.proxy.system_proxy_active = true;
    facts.proxy.proxy_server = "127.0.0.1:7890";
    // The port must equal the one in proxy_server: the listener that this call adds for 4100 is
    // what ties the system proxy setting to the core.
    loopback_connection(500, 50000, 4100, 7890);
  }

  // Process `from` connected to `port` on loopback, served by `to`.
  void loopback_connection(std::uint32_t from, std::uint16_t from_port, std::uint32_t to, std::uint16_t port) {
    // Both ends of a loopback connection sit in the same socket table, so it takes two mirrored
    // entries, each with its own owner. The mirrored one reveals the peer's PID and leads to the
    // kPeer evidence. Tests that leave it out get the owner from the listener instead, with the
    // kFallback evidence.
    facts.tcp_connections.push_back(established("127.0.0.1", from_port, "127.0.0.1", port, from));
    facts.tcp_connections.push_back(established("127.0.0.1", port, "127.0.0.1", from_port, to));
    facts.tcp_listeners.push_back(listening("127.0.0.1", port, to));
  }

  // The process's flow, queued at its entity node of `layer`.
  static std::string start_flow(GraphContext& ctx, std::uint32_t pid, std::string_view rule = "",
                                std::vector<std::uint32_t> path = {}, std::int64_t layer = 1) {
    // The id is made of PID and layer, such as "proc-500-l1" for process 500 on layer 1, so one
    // process can have several nodes on different layers.
    const std::string id =
        add_process_entity_node(ctx, pid, layer, {.label = "", .rule = rule, .evidence = "test flow", .confidence = 1.0});
    // A path ends with the flow's own process. The default is a path of just that one; a longer
    // one simulates a flow that has already passed through other processes, which matters for the
    // repetition limit.
    if (path.empty()) path = {pid};
    // The depth equals the layer of the node. A successor goes one deeper: from a start on layer 1
    // the helper is expected as "proc-4200-l2" with depth 2.
    record_flow_context(ctx, {.node_id = id,
                              .pid_path = std::move(path),
                              .rule = std::string(rule),
                              .endpoint = "",
                              .evidence = "test flow",
                              .depth = layer,
                              .confidence = 1.0,
                              .pid = pid});
    return id;
  }
  std::string start_flow(std::uint32_t pid, std::string_view rule = "", std::vector<std::uint32_t> path = {},
                         std::int64_t layer = 1) {
    return start_flow(context, pid, rule, std::move(path), layer);
  }

  // A context of its own for one case of a table.
  GraphContext fresh_context(const Facts& f) const {
    // The fakes are global, so state left by the previous case would leak into the next. The reset
    // also wipes the ping answers of SetUp, which is why they are set again right after it.
    fake::reset();
    fake::state().pings = {{"192.168.1.1", PingResult{true, 1}}, {"10.0.0.1", PingResult{true, 2}},
                           {"223.5.5.5", PingResult{true, 8}}};
    // The context keeps looking at f, so the caller's Facts must outlive the returned context. The
    // table tests ensure this by declaring their copy first in the loop body.
    GraphContext ctx{f};
    ctx.limits = context.limits;
    return ctx;
  }

  // The rows of a node that start edges.
  static std::vector<Row> out_rows(const GraphContext& ctx, std::string_view node_id) {
    // A Row is a tuple of id, label, value, status, meta and direction. Field 5 is the direction:
    // "out" rows start an edge, "prop" rows merely describe. The node's own order is kept, so
    // comparisons also check the drawing order.
    std::vector<Row> rows;
    for (const Row& row : test::rows_of(ctx, node_id))
      if (std::get<5>(row) == "out") rows.push_back(row);
    return rows;
  }
  std::vector<Row> out_rows(std::string_view node_id) const { return out_rows(context, node_id); }

  // Keeps insertion order. An Edge holds the source node, the row it leaves from, the target node,
  // the kind, the confidence, the evidence and a flag.
  static std::vector<Edge> edges_from(const GraphContext& ctx, std::string_view node_id) {
    std::vector<Edge> edges;
    for (const GraphEdge& e : ctx.edges)
      if (e.from == node_id) edges.push_back(test::edge_of(e));
    return edges;
  }
  std::vector<Edge> edges_from(std::string_view node_id) const { return edges_from(context, node_id); }
};

// Both cases use the same sockets and differ only in the PID of the connecting end, so differences
// in status, confidence and wording come from 4100 being a core.
TEST_F(FlowExpansionTest, PeerRelationOfAPlainProcessAndOfACore) {
  struct Case {
    std::uint32_t from;
    std::string status;
    std::string evidence;
    double confidence;
    std::string word;
  };
  // The core's relation is process-wide: it cannot tell which of its flows
  // uses it.
  const std::vector<Case> cases{
      {500, "OK", std::string(kPeer), 1.0, "confirmed"},
      {4100, "WARN", std::string(kPeer) + std::string(kProcessWide), 0.72, "likely"},
  };
  // Called for both cases, so the browser is tested as a plain process on a host that does have a
  // core.
  make_core();
  carrier_egress();
  for (const Case& c : cases) {
    // The sockets go into a copy, which leaves the fixture's facts as they were for the next case.
    Facts f = facts;
    f.tcp_connections = {established("127.0.0.1", 50000, "127.0.0.1", 7890, c.from),
                         established("127.0.0.1", 7890, "127.0.0.1", 50000, 4200)};
    f.tcp_listeners = {listening("127.0.0.1", 7890, 4200)};
    GraphContext ctx = fresh_context(f);
    const std::string node = start_flow(ctx, c.from);
    expand_flow_contexts(ctx);

    // This text appears bare on the endpoint item and with the "merged by target process" prefix
    // on the row, because the row stands for the whole target and the item for one connection.
    const std::string meta = c.word + " \u00b7 " + c.evidence;
    const NodeItem* row = test::find_row(ctx, node, "local-pid-4200");
    // A fatal check, since the lines below dereference the row.
    ASSERT_NE(row, nullptr) << c.from;
    EXPECT_EQ(test::row_of(*row), (Row{"local-pid-4200", "local peer", "lanproxy \u00b7 127.0.0.1:7890", c.status,
                                       "merged by target process \u00b7 " + meta, "out"}));
    ASSERT_TRUE(row->detail);
    EXPECT_EQ(std::tie(row->detail->label, row->detail->sub, row->detail->kind, row->detail->status),
              std::tie("lanproxy", "local process relation \u00b7 PID 4200 \u00b7 merged by entity", "flow", c.status));
    EXPECT_EQ(test::rows_of(row->detail->items),
              (std::vector<Row>{{"endpoint-1", "local", "127.0.0.1:7890", c.status, meta, "prop"}}));
    EXPECT_EQ(edges_from(ctx, node), (std::vector<Edge>{{node, "local-pid-4200", "proc-4200-l2", "main",
                                                        c.confidence, c.evidence, false}}));

    // The helper's flow is traced one layer deeper. Its end of the
    // connection is the one it accepted: the client is not its successor,
    // so it is idle and gets the system's default route as a guess.
    ASSERT_EQ(ctx.flow_contexts.size(), 2u);
    // Handled flows stay in the list: index 0 is the start flow, index 1 the helper's. The
    // successor extends the path by its own PID and takes over the evidence and confidence of the
    // relation that led to it.
    EXPECT_EQ(ctx.flow_contexts[1], (FlowContext{"proc-4200-l2", {c.from, 4200}, "", "127.0.0.1:7890", c.evidence, 2,
                                                 c.confidence, 4200}));
    EXPECT_EQ(out_rows(ctx, "proc-4200-l2"),
              (std::vector<Row>{{"idle-route", "route?", "Ethernet", "", "possible \u00b7 OS default only", "out"}}));
    EXPECT_EQ(edges_from(ctx, "proc-4200-l2"), (std::vector<Edge>{{"proc-4200-l2", "idle-route", "nic-12", "possible",
                                                                  0.3, "system default route only", false}}));
  }
}

TEST_F(FlowExpansionTest, ConfiguredOutboundOfACore) {
  make_core({ConfiguredProxy{"upstream", "socks5", "127.0.0.1", 1080}},
            {connection(R"({"rule":"MATCH","chains":["upstream"]})"),
             connection(R"({"rule":"GEOIP","rulePayload":"US","chains":["upstream"]})")});
  facts.tcp_listeners = {listening("127.0.0.1", 1080, 4200)};
  const std::string node = start_flow(4100);
  expand_flow_contexts(context);

  // Each connection gives rule, optional payload after a colon, then the chain. "GEOIP" with
  // payload "US" becomes "GEOIP:US -> upstream", and the distinct routes are joined with " | ".
  const std::string chains = "MATCH -> upstream | GEOIP:US -> upstream";
  const NodeItem* row = test::find_row(context, node, "local-pid-4200");
  ASSERT_NE(row, nullptr);
  // With the controller's routes through the outbound the relation is not
  // process-wide: it keeps its evidence and 0.72.
  EXPECT_EQ(test::row_of(*row),
            (Row{"local-pid-4200", "upstream", "lanproxy \u00b7 127.0.0.1:1080", "WARN",
                 "merged by target process \u00b7 likely \u00b7 " + std::string(kConfig), "out"}));
  // The routes are added to the endpoint item alone; the row above and the edge below carry the
  // plain evidence.
  EXPECT_EQ(test::rows_of(row->detail->items),
            (std::vector<Row>{{"endpoint-1", "upstream", "127.0.0.1:1080", "WARN",
                               "likely \u00b7 " + std::string(kConfig) + " \u00b7 " + chains, "prop"}}));
  EXPECT_EQ(edges_from(node), (std::vector<Edge>{{node, "local-pid-4200", "proc-4200-l2", "main", 0.72,
                                                 std::string(kConfig), false}}));
  ASSERT_EQ(context.flow_contexts.size(), 2u);
  // The joined routes become the rule of the successor's flow, so the helper is traced in the name
  // of the rules that lead to it.
  EXPECT_EQ(context.flow_contexts[1], (FlowContext{"proc-4200-l2", {4100, 4200}, chains, "127.0.0.1:1080",
                                                   std::string(kConfig), 2, 0.72, 4200}));
}

TEST_F(FlowExpansionTest, TwentyRelationContextsAndAMoreRow) {
  for (std::uint16_t i = 0; i < 21; ++i) {
    // Only the client end is listed, without its mirror, so the owner has to come from the
    // listener. The ports run from 7000 to 7020, all served by 4200, which makes 21 relations with
    // one target.
    facts.tcp_connections.push_back(established("127.0.0.1", 50000 + i, "127.0.0.1", 7000 + i, 500));
    facts.tcp_listeners.push_back(listening("127.0.0.1", 7000 + i, 4200));
  }
  const std::string node = start_flow(500);
  expand_flow_contexts(context);

  const NodeItem* row = test::find_row(context, node, "local-pid-4200");
  ASSERT_NE(row, nullptr);
  const std::string meta = "confirmed \u00b7 " + std::string(kFallback);
  // The row counts all 21 relations although just 20 are listed beneath it.
  EXPECT_EQ(test::row_of(*row), (Row{"local-pid-4200", "local peer", "lanproxy \u00b7 21 contexts", "OK",
                                     "merged by target process \u00b7 " + meta, "out"}));
  std::vector<Row> expected;
  // Item n has port 6999 + n: item 1 is 7000 and item 20 is 7019. The relation to port 7020 is the
  // one that is folded into the "more" row.
  for (int n = 1; n <= 20; ++n)
    expected.push_back(
        {"endpoint-" + std::to_string(n), "local", "127.0.0.1:" + std::to_string(6999 + n), "OK", meta, "prop"});
  expected.push_back({"more", "more", "1 additional relation contexts", "", "visual detail capped", "prop"});
  EXPECT_EQ(test::rows_of(row->detail->items), expected);
  // One entity, one edge, and one flow queued (the same node, kind and rule).
  EXPECT_EQ(edges_from(node),
            (std::vector<Edge>{{node, "local-pid-4200", "proc-4200-l2", "main", 0.96, std::string(kFallback), false}}));
  EXPECT_EQ(context.flow_contexts.size(), 2u);
}

// Core 4100: the outbound "upstream" served by 4200, a loopback connection
// to 4300 and a live socket out through Ethernet.
struct RuleSelectionTest : FlowExpansionTest {
  void SetUp() override {
    FlowExpansionTest::SetUp();
    make_core({ConfiguredProxy{"upstream", "socks5", "127.0.0.1", 1080}});
    facts.tcp_listeners = {listening("127.0.0.1", 1080, 4200), listening("127.0.0.1", 9000, 4300)};
    facts.tcp_connections = {established("127.0.0.1", 50000, "127.0.0.1", 9000, 4100),
                             established("192.168.1.23", 50100, "93.184.216.34", 443, 4100)};
    facts.routes = {test::default_route(12, "192.168.1.1", 0)};
    facts.physical_candidates = {test::make_candidate("Ethernet", 12, "192.168.1.1", 35)};
  }
};

TEST_F(RuleSelectionTest, TheFlowsRuleSelectsRelationsOrRoutes) {
  // The id consists of interface index, family and next hop, with the dots of the address turned
  // into underscores. Where no next hop is known it ends in a bare dash, as in "route-25-ipv4-"
  // further down.
  const std::string route = "route-12-ipv4-192_168_1_1";
  const std::string route_meta = "\u00b7 " + std::string(kLocalSource) + " \u00b7 ";
  struct Case {
    std::string rule;
    std::vector<std::string> rows;  // ids of the out rows
    std::string route_meta;         // meta of the route row, when drawn
  };
  const std::vector<Case> cases{
      // The outbound it names, nothing else.
      {"MATCH -> upstream", {"local-pid-4200"}, ""},
      // Direct: the sockets' own routes only.
      {"MATCH -> DIRECT", {route}, "confirmed " + route_meta + "runtime rule present; socket-to-flow pairing inferred"},
      {"GEOIP:CN -> direct", {route}, "confirmed " + route_meta + "runtime rule present; socket-to-flow pairing inferred"},
      // A rule naming no outbound: what the sockets show.
      {"MATCH -> relay",
       {"local-pid-4300", route},
       "confirmed " + route_meta + "runtime rule present; socket-to-flow pairing inferred"},
      // No rule: everything, the socket routes as process-wide.
      {"", {"local-pid-4200", "local-pid-4300", route}, "likely " + route_meta + "process-wide socket; logical pass not correlated"},
  };
  // The id lists are compared in order, so they also fix that relations to local processes come
  // before socket routes.
  for (const Case& c : cases) {
    GraphContext ctx = fresh_context(facts);
    const std::string node = start_flow(ctx, 4100, c.rule);
    expand_flow_contexts(ctx);

    std::vector<std::string> ids;
    for (const Row& row : out_rows(ctx, node)) ids.push_back(std::get<0>(row));
    EXPECT_EQ(ids, c.rows) << c.rule;
    // The route is absent for the rule that names "upstream", and then there is no meta to
    // compare. Its absence is already checked by the id list.
    if (const NodeItem* row = test::find_row(ctx, node, route)) {
      EXPECT_EQ(row->meta, c.route_meta) << c.rule;
    }
  }
}

TEST_F(RuleSelectionTest, AnEmptyRuleExpandsEachRelationAndRouteOncePerProcess) {
  const std::string first = start_flow(4100);
  // Layer 3 gives the same PID a second node, "proc-4100-l3", and a second queued flow with the
  // same empty rule.
  const std::string second = start_flow(4100, "", {}, 3);
  expand_flow_contexts(context);

  std::vector<std::string> ids;
  for (const Row& row : out_rows(first)) ids.push_back(std::get<0>(row));
  EXPECT_EQ(ids, (std::vector<std::string>{"local-pid-4200", "local-pid-4300", "route-12-ipv4-192_168_1_1"}));
  // The second node of the same core draws nothing again, and it is not idle
  // either: it has live sockets, another node drew them first.
  EXPECT_EQ(out_rows(second), (std::vector<Row>{}));
  EXPECT_EQ(edges_from(second), (std::vector<Edge>{}));

  // With a rule every flow is expanded: both nodes draw the route.
  GraphContext ruled = fresh_context(facts);
  // The same two nodes as above, this time with a rule. The once-per-process restriction applies
  // to flows without a rule, so both are expected to have the route row.
  for (std::int64_t layer : {1, 3}) start_flow(ruled, 4100, "MATCH -> DIRECT", {}, layer);
  expand_flow_contexts(ruled);
  for (const char* node : {"proc-4100-l1", "proc-4100-l3"})
    EXPECT_TRUE(test::find_row(ruled, node, "route-12-ipv4-192_168_1_1")) << node;
}

TEST_F(FlowExpansionTest, ASuccessorAlreadyThreeTimesInThePathIsDrawnButNotTraced) {
  loopback_connection(500, 50000, 4200, 7890);
  struct Case {
    std::vector<std::uint32_t> path;
    std::size_t queued;
  };
  // The first path holds 4200 three times, so the successor is drawn but not queued and just the
  // start flow remains. In the second path it occurs twice, one more pass is allowed, and the list
  // grows to 2.
  const std::vector<Case> cases{{{4200, 500, 4200, 500, 4200, 500}, 1}, {{4200, 500, 4200, 500}, 2}};
  for (const Case& c : cases) {
    GraphContext ctx = fresh_context(facts);
    const std::string node = start_flow(ctx, 500, "", c.path);
    expand_flow_contexts(ctx);
    EXPECT_TRUE(find_node(ctx, "proc-4200-l2")) << c.queued;
    ASSERT_FALSE(ctx.edges.empty());
    // The start flow is handled first, so the front edge is its own. It has to be the same in both
    // cases: the limit stops the tracing, not the relation.
    EXPECT_EQ(test::edge_of(ctx.edges.front()),
              (Edge{node, "local-pid-4200", "proc-4200-l2", "main", 1.0, std::string(kPeer), false}));
    EXPECT_EQ(ctx.flow_contexts.size(), c.queued);
  }
}

TEST_F(FlowExpansionTest, AnIdleCoreGetsItsPhysicalRouteCandidates) {
  make_core();
  // Sorted by total metric; the candidate whose adapter is not listed leaves
  // a gap in the numbering.
  facts.physical_candidates = {test::make_candidate("Ethernet", 12, "192.168.1.1", 35), test::make_candidate("Wi-Fi", 13, "10.0.0.1", 25),
                               test::make_candidate("Gone", 99, "172.16.0.1", 30)};
  const std::string node = start_flow(4100);
  expand_flow_contexts(context);

  // The order by metric is 25, 30, 35. Wi-Fi gets number 1, the candidate on the unlisted
  // interface 99 uses up number 2 without a row, and Ethernet becomes number 3.
  EXPECT_EQ(out_rows(node),
            (std::vector<Row>{
                {"idle-route-1", "egress?", "IPv4 \u00b7 Wi-Fi", "", "possible \u00b7 metric 25 \u00b7 no live outbound socket", "out"},
                {"idle-route-3", "egress?", "IPv4 \u00b7 Ethernet", "",
                 "possible \u00b7 metric 35 \u00b7 no live outbound socket", "out"}}));
  // The edge order matters in this comparison: for each candidate the chain from adapter through
  // gateway to internet is added first, and the core's own "possible" edge to the adapter follows.
  EXPECT_EQ(test::edges_of(context),
            (std::vector<Edge>{
                {"nic-13", "gateway-ipv4-10_0_0_1", "gw-13-ipv4-10_0_0_1", "main", 1.0, "interface IPv4 next hop", false},
                {"gw-13-ipv4-10_0_0_1", "internet", "isp-13-ipv4-10_0_0_1", "alt", 0.45, "standby route candidate", false},
                {node, "idle-route-1", "nic-13", "possible", 0.3, "idle core: viable route candidate only", false},
                {"nic-12", "gateway-ipv4-192_168_1_1", "gw-12-ipv4-192_168_1_1", "main", 1.0, "interface IPv4 next hop",
                 false},
                {"gw-12-ipv4-192_168_1_1", "internet", "isp-12-ipv4-192_168_1_1", "alt", 0.45, "standby route candidate",
                 false},
                {node, "idle-route-3", "nic-12", "possible", 0.3, "idle core: viable route candidate only", false}}));
}

TEST_F(FlowExpansionTest, AnIdleGuessNeverTakesAnOnLinkHopForAGateway) {
  struct Case {
    std::string name;
    bool core;
    std::vector<RouteEntry> routes;
    std::vector<PhysicalCandidate> candidates;
    std::vector<std::string> nodes;
  };
  const std::vector<Case> cases{
      // The lowest-metric default route is on-link: the adapter's gateway.
      {"plain process, on-link default route",
       false,
       {test::default_route(12, "0.0.0.0", 0), test::default_route(12, "192.168.1.254", 10)},
       {},
       {"nic-12", "gw-12-ipv4-192_168_1_1", "isp-12-ipv4-192_168_1_1"}},
      {"plain process, no default route", false, {}, {}, {"nic-12", "gw-12-ipv4-192_168_1_1", "isp-12-ipv4-192_168_1_1"}},
      {"core, unspecified candidate gateways",
       true,
       {},
       {test::make_candidate("Wi-Fi", 13, "0.0.0.0", 25), test::make_candidate("Wi-Fi", 13, "::", 26, AddressFamily::IPv6)},
       {"nic-13", "gw-13-ipv4-10_0_0_1", "isp-13-ipv4-10_0_0_1", "isp-13-ipv6-direct"}},
  };
  for (const Case& c : cases) {
    Facts f = facts;
    f.routes = c.routes;
    f.physical_candidates = c.candidates;
    // The gateway is left empty on purpose, so that the best route cannot supply the hop the test
    // is asking for.
    f.egress.best_route_v4 = BestRoute{"", "192.168.1.23", 12, AddressFamily::IPv4};
    f.egress.adapter_name = "Ethernet";
    if (c.core) {
      // Built by hand because make_core writes to the fixture's facts, while this case works on
      // the copy f.
      CoreInfo core;
      core.name = "mihomo";
      core.pid = 4100;
      f.core_infos = {core};
    }
    GraphContext ctx = fresh_context(f);
    start_flow(ctx, c.core ? 4100 : 500);
    expand_flow_contexts(ctx);
    std::vector<std::string> ids = test::node_ids(ctx);
    // The list begins with the node that start_flow added, so it is never empty here, and what
    // remains was drawn by the expansion.
    ids.erase(ids.begin());  // the flow's own node
    EXPECT_EQ(ids, c.nodes) << c.name;
  }
}

TEST_F(FlowExpansionTest, ARouteGroupThroughATunnelIsCapturedByTheCore) {
  // The connection names "browser.exe" while the process entry is called "browser"; the expected
  // capture edge requires the two to be matched.
  make_core({}, {connection(R"({"metadata":{"processName":"browser.exe"},"rule":"MATCH","chains":["Proxy"]})")});
  // The local address is that of the Meta adapter, which puts the socket on interface 25. No
  // routes are set, so the next hop in the route id stays empty.
  facts.tcp_connections = {established("198.18.0.1", 50200, "93.184.216.34", 443, 500)};
  const std::string node = start_flow(500);
  expand_flow_contexts(context);

  const std::string evidence(kLocalSource);
  EXPECT_EQ(out_rows(node), (std::vector<Row>{{"route-25-ipv4-", "TUN", "Meta", "OK", "confirmed \u00b7 " + evidence,
                                              "out"}}));
  EXPECT_EQ(edges_from(node), (std::vector<Edge>{{node, "route-25-ipv4-", "tun-25-l2", "main", 1.0, evidence, false}}));
  EXPECT_EQ(edges_from("tun-25-l2"),
            (std::vector<Edge>{{"tun-25-l2", "capture-4100", "proc-4100-l3", "main", 0.86,
                                "runtime API process name \u00b7 1 flow(s)", false}}));
  ASSERT_EQ(context.flow_contexts.size(), 2u);
  // The tunnel takes a layer of its own, so the core sits on layer 3, but it is not a process and
  // leaves no entry in the path. The rule comes from the controller's connection, since the start
  // flow had none.
  EXPECT_EQ(context.flow_contexts[1].pid_path, (std::vector<std::uint32_t>{500, 4100}));
  EXPECT_EQ(context.flow_contexts[1].rule, "MATCH -> Proxy");
}

TEST_F(FlowExpansionTest, NothingIsExpandedOnceTheGraphIsFull) {
  carrier_egress();
  loopback_connection(500, 50000, 4200, 7890);
  const std::string node = start_flow(500);
  // The limit equals the current number of nodes, so there is no room for even one more. A peer
  // and a default route are both available, so without the limit something would be drawn.
  context.limits.maxNodes = context.nodes.size();
  // Whole nodes are compared, not just their ids, so a row added to the start node would fail the
  // test too.
  const std::vector<GraphNode> before = context.nodes;
  expand_flow_contexts(context);
  EXPECT_EQ(context.nodes, before);
  EXPECT_TRUE(context.edges.empty());
}

TEST_F(FlowExpansionTest, TheNodeLimitIsCheckedBeforeEveryTargetAndRouteGroup) {
  carrier_egress();
  // Two different peers and one outside socket give three things to draw. The client ports differ,
  // as each connection needs its own pair of mirrored entries.
  loopback_connection(500, 50000, 4200, 7890);
  loopback_connection(500, 50001, 4300, 7891);
  facts.tcp_connections.push_back(established("192.168.1.23", 50100, "93.184.216.34", 443, 500));
  const std::string node = start_flow(500);
  // Room for one more node: the first successor takes it.
  context.limits.maxNodes = context.nodes.size() + 1;
  expand_flow_contexts(context);
  // The first peer uses up the single free place, and 4300 and the socket route are dropped. The
  // row check below makes sure that they leave no row without a target on the start node either.
  EXPECT_EQ(test::node_ids(context), (std::vector<std::string>{node, "proc-4200-l2"}));
  std::vector<std::string> rows;
  for (const Row& row : out_rows(node)) rows.push_back(std::get<0>(row));
  EXPECT_EQ(rows, (std::vector<std::string>{"local-pid-4200"}));
}

// The whole build on a host whose system proxy is a local core: the
// applications reach the core through the policy, the core's live socket
// leaves through the carrier, and its client end is not drawn after it.
TEST_F(FlowExpansionTest, SystemProxyHostFromTheApplicationsThroughTheCoreToTheCarrier) {
  carrier_egress();
  system_proxy_core();
  facts.tcp_connections.push_back(established("192.168.1.23", 50100, "93.184.216.34", 443, 4100));
  facts.routes = {test::default_route(12, "192.168.1.1", 0)};

  test::cache_campus_resolvers(context);
  build_topology(context);
  const std::string evidence = std::string(kLocalSource).append(kConfiguredOutbound);
  // This is the complete list of edges from the core. The accepted end of the browser's connection
  // would show up here as a second edge if it were taken for a successor.
  EXPECT_EQ(edges_from("proc-4100-l1"),
            (std::vector<Edge>{{"proc-4100-l1", "route-12-ipv4-192_168_1_1", "nic-12", "main", 0.92, evidence, false}}));
  EXPECT_EQ(out_rows("proc-4100-l1"),
            (std::vector<Row>{{"route-12-ipv4-192_168_1_1", "carrier", "Ethernet", "OK", "confirmed \u00b7 " + evidence,
                               "out"}}));
  // The prefix covers every layer, so the browser must not appear as a process node anywhere: it
  // is represented by the applications' node.
  const std::vector<std::string> ids = test::node_ids(context);
  EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](const std::string& id) { return id.starts_with("proc-500"); }),
            0);
}

// A core's live socket leaves the second carrier, whose default route is
// on-link while the adapter lists its gateway: the route drawn as observed
// is not drawn once more as a standby of the applications.
TEST_F(FlowExpansionTest, AnObservedOnLinkCarrierIsNotDrawnAgainAsAStandby) {
  carrier_egress();
  facts.egress.adapter = facts.adapters[0];
  facts.egress.assessment = facts.adapter_assessments_by_if_index[12];
  system_proxy_core();
  facts.tcp_connections.push_back(established("10.0.0.5", 50100, "93.184.216.34", 443, 4100));
  // The on-link route on 13 gives the observed route an id with an empty hop, whereas the Wi-Fi
  // candidate below names 10.0.0.1. The two describe the same way out under different hops and
  // have to be recognised as one.
  facts.routes = {test::default_route(12, "192.168.1.1", 0), test::default_route(13, "0.0.0.0", 0)};
  facts.physical_candidates_v4 = {test::make_candidate("Ethernet", 12, "192.168.1.1", 25),
                                  test::make_candidate("Wi-Fi", 13, "10.0.0.1", 35)};
  // Copied after the IPv4 list has been filled, so both lists hold the same two candidates.
  facts.physical_candidates = facts.physical_candidates_v4;

  test::cache_campus_resolvers(context);
  build_topology(context);
  const std::string evidence = std::string(kLocalSource).append(kConfiguredOutbound);
  EXPECT_EQ(edges_from("proc-4100-l1"),
            (std::vector<Edge>{{"proc-4100-l1", "route-13-ipv4-", "nic-13", "main", 0.92, evidence, false}}));
  // Policy rows lead to the core and are left out here. What remains are the applications' own
  // routes, where a standby through Wi-Fi would appear next to the default one.
  std::vector<Row> app_routes;
  for (const Row& row : out_rows("app"))
    if (!std::get<0>(row).starts_with("policy-")) app_routes.push_back(row);
  EXPECT_EQ(app_routes, (std::vector<Row>{{"default", "OS route", "Ethernet", "OK",
                                           "direct/bypass branch \u00b7 also carrier transport for local proxy-core "
                                           "outbound sockets",
                                           "out"}}));
  // Field 2 is the target node, so this catches an edge to the Wi-Fi adapter whatever row it
  // starts from; the message prints that row's id.
  for (const Edge& e : edges_from("app")) EXPECT_NE(std::get<2>(e), "nic-13") << std::get<1>(e);
  // The observed chain through the completed gateway is the one drawn.
  EXPECT_EQ(test::row_of(*test::find_row(context, "gw-13-ipv4-10_0_0_1", "internet")),
            (Row{"internet", "Internet", "93.184.216.34:443", "OK", "established socket", "out"}));
}

}  // namespace
}  // namespace qv
