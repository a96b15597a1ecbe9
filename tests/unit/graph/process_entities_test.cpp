/*
 * Checks how a process id becomes a graph node and how flows are queued for such nodes. Tests fill
 * a Facts record and the fake Windows state, call get_process_profile, add_process_entity_node or
 * record_flow_context, and compare what ends up in the GraphContext: nodes, rows, caches and the
 * flow queue. Profiles are cached per pid, nodes are keyed by layer and pid, and later flows into
 * the same node are merged into its entry row. Row texts and ids are compared exactly, so a change
 * of wording in the graph code has to be repeated here.
 */
#include "graph/process_entities.h"

#include <gtest/gtest.h>

#include "graph_fixture.h"

namespace qv {
namespace {

using test::Row;

// A listening socket has no peer, hence the wildcard remote address and remote port 0. The
// initialiser takes the pid before the two ports, while this helper takes the port first.
TcpSocketEntry listener(std::string address, std::uint16_t port, std::uint32_t pid) {
  return TcpSocketEntry{std::move(address), "0.0.0.0", kTcpStateListen, pid, port, 0};
}

// facts must stay declared before context, since members are built in declaration order and
// context is constructed from it. The tests fill facts after that point and expect the context to
// see the changes.
struct ProcessEntitiesTest : test::FakeWinTest {
  Facts facts;
  GraphContext context{facts};

  // pid 4100 is a mihomo core listed by the snapshot and openable; 4200 is
  // a plain process in the snapshot only.
  void SetUp() override {
    // The base call resets the fake, so it has to come first; run last, it would wipe the image
    // registered below.
    test::FakeWinTest::SetUp();
    facts.processes_by_pid[4100] = ProcessEntry{"mihomo", "", "", 4100};
    facts.processes_by_pid[4200] = ProcessEntry{"helper", "", "", 4200};
    // The image name carries ".exe" and the snapshot name does not, so a label of "mihomo" shows
    // that the snapshot supplied it.
    fake::state().process_images[4100] =
        ProcessEntry{"mihomo.exe", "C:\\Tools\\mihomo.exe", "mihomo.exe -d C:\\cfg", 4100};
    // The flow queue tests rely on the first two limits: depth 10 is still accepted and 11 is
    // dropped, and queueing stops once the graph holds 90 nodes.
    context.limits = GraphLimits{10, 90, 3};
  }
};

// The image name is used only when the snapshot has no entry or an empty name. Path and command
// line come from the image in each case, so they stay empty without one.
TEST_F(ProcessEntitiesTest, ProfileNameComesFromTheSnapshotElseFromTheImage) {
  // nullopt for snapshot or image means that this source does not know pid 7; nullopt for expected
  // means that there is no profile at all.
  struct Case {
    std::optional<ProcessEntry> snapshot;
    std::optional<ProcessEntry> image;
    std::optional<std::tuple<std::string, std::string, std::string>> expected;  // name, path, command line
  };
  // The last two cases mark the border: a snapshot entry with an empty name still yields a profile
  // of three empty strings, while a pid unknown to both sources yields none.
  const std::vector<Case> cases{
      {ProcessEntry{"app", "", "", 7}, ProcessEntry{"app.exe", "C:\\app.exe", "app -x", 7},
       std::tuple{"app", "C:\\app.exe", "app -x"}},
      {ProcessEntry{"app", "", "", 7}, std::nullopt, std::tuple{"app", "", ""}},
      {ProcessEntry{"", "", "", 7}, ProcessEntry{"app.exe", "C:\\app.exe", "app -x", 7},
       std::tuple{"app.exe", "C:\\app.exe", "app -x"}},
      {std::nullopt, ProcessEntry{"app.exe", "C:\\app.exe", "app -x", 7},
       std::tuple{"app.exe", "C:\\app.exe", "app -x"}},
      {ProcessEntry{"", "", "", 7}, std::nullopt, std::tuple{"", "", ""}},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // SetUp runs once per test, not per case. Without this reset the image of case 0 would still
    // answer in case 1, which expects an empty path. The new Facts and context keep a cached
    // profile from leaking in the same way.
    fake::reset();
    Facts f;
    if (cases[i].snapshot) f.processes_by_pid[7] = *cases[i].snapshot;
    if (cases[i].image) fake::state().process_images[7] = *cases[i].image;
    GraphContext c{f};
    const std::optional<ProcessProfile> profile = get_process_profile(c, 7);
    // Must be an ASSERT: once both sides agree on presence, the dereference of expected further
    // down is valid.
    ASSERT_EQ(profile.has_value(), cases[i].expected.has_value()) << "case " << i;
    if (!profile) {
      EXPECT_TRUE(c.process_profiles.empty()) << "a missing process is not cached";
      continue;
    }
    EXPECT_EQ(std::tuple(profile->name, profile->image_path, profile->command_line), *cases[i].expected)
        << "case " << i;
    EXPECT_EQ(profile->pid, 7u);
  }
}

TEST_F(ProcessEntitiesTest, ProfileHoldsTheProcessSocketsAndIsComputedOnce) {
  // The listener of pid 4 sits between the two of pid 4100, so the check below covers both the
  // filter by pid and the kept input order.
  facts.tcp_listeners = {listener("127.0.0.1", 7890, 4100), listener("0.0.0.0", 445, 4), listener("::", 7891, 4100)};
  facts.udp_sockets = {UdpSocketEntry{"0.0.0.0", 4100, 53}, UdpSocketEntry{"0.0.0.0", 4200, 5353}};
  const std::optional<ProcessProfile> first = get_process_profile(context, 4100);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->listeners, (std::vector<TcpSocketEntry>{facts.tcp_listeners[0], facts.tcp_listeners[2]}));
  EXPECT_EQ(first->udp_sockets, (std::vector<UdpSocketEntry>{facts.udp_sockets[0]}));

  // The system may change meanwhile; the cached profile does not.
  fake::state().process_images.clear();
  // A profile computed anew would now lack the path, the command line and both listeners, so
  // equality with the first result can only come from the cache.
  facts.tcp_listeners.clear();
  EXPECT_EQ(get_process_profile(context, 4100), first);
}

TEST_F(ProcessEntitiesTest, TheProfileKeepsTheCommandLineWithoutTheSecret) {
  // A core keeps the command line its record holds (masked with every
  // secret it was asked with, the configuration's too); any other process
  // loses the value of its secret options.
  fake::state().process_images[4100] =
      ProcessEntry{"mihomo.exe", "C:\\Tools\\mihomo.exe", "mihomo.exe \"--secret=cli x\" --note=file-secret", 4100};
  // The record is matched to the process by pid. Its command line differs from the image's in the
  // --note value, which shows no sign of being secret by its option name; the masked note in the
  // result therefore proves that the record's text was used.
  CoreInfo core;
  core.pid = 4100;
  core.process.command_line = "mihomo.exe \"--secret=***\" --note=***";
  facts.core_infos = {core};
  fake::state().process_images[4200] =
      ProcessEntry{"helper.exe", "C:\\Tools\\helper.exe", "helper.exe -secret=\"a\\\"b c\" -v", 4200};
  EXPECT_EQ(get_process_profile(context, 4100)->command_line, "mihomo.exe \"--secret=***\" --note=***");
  // The quoted value contains an escaped quote and a space. Masking has to run to the closing
  // quote: stopping at the escaped one would leave "b c" visible, and running too far would
  // swallow -v.
  EXPECT_EQ(get_process_profile(context, 4200)->command_line, "helper.exe -secret=\"***\" -v");
}

TEST_F(ProcessEntitiesTest, CoreEntityWithCappedListenerAndUdpDrillDowns) {
  // 30 listeners against a cap of 24 rows leave 6 for the "more" row; the 17 UDP sockets below
  // exceed their cap of 16 by one. The listener of pid 4200 must not enter the count.
  for (std::uint16_t i = 0; i < 30; ++i) facts.tcp_listeners.push_back(listener("127.0.0.1", 7000 + i, 4100));
  facts.tcp_listeners.push_back(listener("0.0.0.0", 8080, 4200));
  for (std::uint16_t i = 0; i < 17; ++i)
    facts.udp_sockets.push_back(UdpSocketEntry{"::", 4100, std::uint16_t(5000 + i)});
  CoreInfo core;
  core.name = "mihomo";
  core.pid = 4100;
  core.api_ok = true;
  core.api_endpoint = "http://127.0.0.1:9090";
  core.find_process_mode = "strict";
  facts.core_infos = {core};

  const std::string id = add_process_entity_node(
      context, 4100, 1, {.label = "127.0.0.1:7890", .evidence = "WinINET configured endpoint", .confidence = 1.0});
  EXPECT_EQ(id, "proc-4100-l1");
  const GraphNode* node = find_node(context, id);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->label, "mihomo");
  EXPECT_EQ(node->sub, "proxy core \u00b7 entity layer 1");
  EXPECT_EQ(node->kind, "core");
  EXPECT_EQ(node->status, "OK");
  EXPECT_FALSE(node->sel);
  EXPECT_EQ(node->processId, 4100u);
  EXPECT_EQ(node->layer, 1u);
  EXPECT_FALSE(node->ifIndex);
  EXPECT_TRUE(context.entity_pids.count(4100));
  // The lookup key puts the layer before the pid, the reverse of their order in the node id.
  EXPECT_EQ(context.entity_nodes.at("1|4100"), id);

  // The summary rows give the full totals, 30 and 17, not the capped ones. The listeners row also
  // shows the first endpoint.
  EXPECT_EQ(test::rows_of(node->items), (std::vector<Row>{{"pid", "PID", "4100", "", "entity layer 1", "prop"},
                                                          {"listeners", "listeners", "30 \u00b7 127.0.0.1:7000", "",
                                                           "click to inspect; endpoints merged by process", "prop"},
                                                          {"udp", "UDP binds", "17", "", "click to inspect", "prop"},
                                                          {"api", "API", "http://127.0.0.1:9090", "OK", "", "prop"},
                                                          {"findproc", "find-process", "strict", "", "", "prop"},
                                                          {"entry", "entry", "127.0.0.1:7890", "OK",
                                                           "click to inspect merged logical flow contexts", "prop"}}));

  const ItemDetail& listeners = *node->items[1].detail;
  EXPECT_EQ(std::tie(listeners.label, listeners.sub, listeners.kind, listeners.status),
            std::tie("TCP listeners", "mihomo \u00b7 PID 4100", "socket", ""));
  // 24 listener rows plus the "more" row.
  ASSERT_EQ(listeners.items.size(), 25u);
  EXPECT_EQ(test::row_of(listeners.items[0]), (Row{"listen-1", "listen", "127.0.0.1:7000", "", "", "prop"}));
  EXPECT_EQ(test::row_of(listeners.items[23]), (Row{"listen-24", "listen", "127.0.0.1:7023", "", "", "prop"}));
  EXPECT_EQ(test::row_of(listeners.items[24]),
            (Row{"listen-more", "more", "6 additional listeners", "",
                 "visual detail capped; full inventory remains in report table", "prop"}));

  const ItemDetail& udp = *node->items[2].detail;
  EXPECT_EQ(std::tie(udp.label, udp.sub, udp.kind, udp.status),
            std::tie("UDP bindings", "mihomo \u00b7 PID 4100", "socket", ""));
  // 16 rows plus the "more" row happen to equal the 17 sockets, so the size alone does not prove
  // the cap; the check of the last row does.
  ASSERT_EQ(udp.items.size(), 17u);
  EXPECT_EQ(test::row_of(udp.items[0]), (Row{"udp-1", "UDP", "[::]:5000", "", "", "prop"}));
  EXPECT_EQ(test::row_of(udp.items[15]), (Row{"udp-16", "UDP", "[::]:5015", "", "", "prop"}));
  EXPECT_EQ(test::row_of(udp.items[16]),
            (Row{"udp-more", "more", "1 additional bindings", "", "visual detail capped", "prop"}));
}

TEST_F(ProcessEntitiesTest, ACoreWhoseConnectionListWasCutSaysWhere) {
  CoreInfo core;
  core.name = "clash";
  core.pid = 4300;
  core.api_ok = true;
  core.api_endpoint = "http://127.0.0.1:9097";
  // This value is what brings in the WARN row, with the number repeated in its text; the core of
  // the test above leaves it unset and has no such row.
  core.connections_cut_at = 29330;
  facts.core_infos = {core};
  // A snapshot entry alone is enough for a node. With no sockets and no find-process mode, the
  // listeners, udp and findproc rows are left out rather than shown empty.
  facts.processes_by_pid[4300] = ProcessEntry{"clash", "", "", 4300};
  const std::string id = add_process_entity_node(context, 4300, 1, {.label = "x", .confidence = 0.5});
  const GraphNode* node = find_node(context, id);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(test::rows_of(node->items),
            (std::vector<Row>{{"pid", "PID", "4300", "", "entity layer 1", "prop"},
                              {"api", "API", "http://127.0.0.1:9097", "OK", "", "prop"},
                              {"connections", "connections", "list cut at 29330 entries", "WARN",
                               "controller reply read to 4 MiB or 16384 entries; later entries unread", "prop"},
                              {"entry", "entry", "x", "WARN", "click to inspect merged logical flow contexts",
                               "prop"}}));
}

TEST_F(ProcessEntitiesTest, ExactlyTheCapsGiveNoAdditionalRows) {
  // Sits exactly on both caps, 24 and 16. An off-by-one comparison would replace the last real row
  // or append a "more" row counting 0.
  for (std::uint16_t i = 0; i < 24; ++i) facts.tcp_listeners.push_back(listener("127.0.0.1", 7000 + i, 4200));
  for (std::uint16_t i = 0; i < 16; ++i)
    facts.udp_sockets.push_back(UdpSocketEntry{"0.0.0.0", 4200, std::uint16_t(5000 + i)});
  const std::string id = add_process_entity_node(context, 4200, 2, {.label = "x", .confidence = 0.5});
  const NodeItem* listeners = test::find_row(context, id, "listeners");
  const NodeItem* udp = test::find_row(context, id, "udp");
  ASSERT_TRUE(listeners && udp);
  EXPECT_EQ(listeners->detail->items.size(), 24u);
  EXPECT_EQ(listeners->detail->items.back().id, "listen-24");
  EXPECT_EQ(udp->detail->items.size(), 16u);
  EXPECT_EQ(udp->detail->items.back().id, "udp-16");
  EXPECT_EQ(find_node(context, id)->sub, "local connector/process \u00b7 entity layer 2");
}

TEST_F(ProcessEntitiesTest, RemoteSocketGroupsOfTheProcess) {
  Adapter ethernet = test::make_adapter("Ethernet", 12, {"192.168.1.23"});
  ethernet.ipv6_addresses = {{"2408:8207::23", 64}};
  facts.adapters = {ethernet};
  facts.adapter_assessments_by_if_index[12] = test::make_assessment(12, "Carrier", 0.9);
  // Both default routes leave through interface 12, so the two expected groups differ only in
  // address family.
  facts.routes = {test::default_route(12, "192.168.1.1", 25), test::default_route(12, "fe80::1", 256, AddressFamily::IPv6)};
  facts.local_addresses_normalized = {"192.168.1.23", "2408:8207::23"};
  for (const char* peer : {"8.8.8.8", "8.8.4.4", "9.9.9.9", "1.0.0.1"})
    facts.tcp_connections.push_back(TcpSocketEntry{"192.168.1.23", peer, kTcpStateEstablished, 4200, 50000, 443});
  facts.tcp_connections.push_back(
      TcpSocketEntry{"2408:8207::23", "2400:3200::1", kTcpStateEstablished, 4200, 50001, 443});

  const std::string id = add_process_entity_node(context, 4200, 1, {.confidence = 0.3});
  const NodeItem* row = test::find_row(context, id, "remote-sockets");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(test::row_of(*row), (Row{"remote-sockets", "remote sockets", "5", "",
                                     "process-wide established sockets; click to inspect route groups", "prop"}));
  ASSERT_TRUE(row->detail);
  EXPECT_EQ(std::tie(row->detail->label, row->detail->sub, row->detail->kind, row->detail->status),
            std::tie("Remote socket groups", "passive process-wide evidence", "socket", ""));
  EXPECT_EQ(
      test::rows_of(row->detail->items),
      (std::vector<Row>{{"remote-route-1", "IPv4 \u00b7 Ethernet", "4 socket(s)", "",
                         "8.8.8.8:443 | 8.8.4.4:443 | 9.9.9.9:443", "prop"},
                        {"remote-route-2", "IPv6 \u00b7 Ethernet", "1 socket(s)", "", "[2400:3200::1]:443", "prop"}}));
}

TEST_F(ProcessEntitiesTest, OneNodePerPidAndLayerSharingOneProfile) {
  const std::string first =
      add_process_entity_node(context, 4100, 1, {.label = "a", .evidence = "e1", .confidence = 0.9});
  // The image changes after the first call: the cached profile stays.
  fake::state().process_images.erase(4100);
  // With snapshot and image both gone, pid 4100 could no longer be profiled afresh. The calls
  // below get their nodes only through the cached profile.
  facts.processes_by_pid.erase(4100);
  const std::string again =
      add_process_entity_node(context, 4100, 1, {.label = "b", .evidence = "e2", .confidence = 0.4});
  const std::string deeper =
      add_process_entity_node(context, 4100, 2, {.label = "c", .evidence = "e3", .confidence = 0.6});
  // A negative layer is raised to 0, in the id as well as in the node's layer field.
  const std::string clamped =
      add_process_entity_node(context, 4100, -3, {.label = "d", .evidence = "e4", .confidence = 0.6});
  EXPECT_EQ(first, "proc-4100-l1");
  EXPECT_EQ(again, first);
  EXPECT_EQ(deeper, "proc-4100-l2");
  EXPECT_EQ(clamped, "proc-4100-l0");
  // Nodes stand in order of creation, and the repeated call at layer 1 added none.
  EXPECT_EQ(test::node_ids(context), (std::vector<std::string>{"proc-4100-l1", "proc-4100-l2", "proc-4100-l0"}));
  EXPECT_EQ(find_node(context, deeper)->label, "mihomo");
  EXPECT_EQ(find_node(context, clamped)->layer, 0u);
  EXPECT_EQ(find_node(context, clamped)->sub, "local connector/process \u00b7 entity layer 0");
  EXPECT_EQ(context.process_profiles.size(), 1u);

  // The second flow at layer 1 is merged into the first node's entry row.
  const NodeItem* entry = test::find_row(context, first, "entry");
  ASSERT_NE(entry, nullptr);
  // The 0.9 and 0.4 contexts share one row, which stays OK; a lone context of 0.5 or 0.6 gives
  // WARN in the neighbouring tests.
  EXPECT_EQ(test::row_of(*entry),
            (Row{"entry", "entry", "2 flow contexts", "OK", "click to inspect merged logical flow contexts", "prop"}));
  EXPECT_EQ(context.process_flows.at(first).size(), 2u);
  EXPECT_TRUE(context.tun_flows.empty());
}

TEST_F(ProcessEntitiesTest, ThirteenFlowsIntoOneEntityAreCappedAtTwelveRows) {
  std::string id;
  for (int i = 1; i <= 13; ++i)
    id = add_process_entity_node(context, 4200, 1, {.label = "flow" + std::to_string(i), .confidence = 0.6});
  const NodeItem* entry = test::find_row(context, id, "entry");
  ASSERT_TRUE(entry && entry->detail);
  EXPECT_EQ(entry->v, "13 flow contexts");
  // Twelve flow rows plus "ctx-more", which stands for the one flow left over (13 - 12).
  ASSERT_EQ(entry->detail->items.size(), 13u);
  EXPECT_EQ(test::row_of(entry->detail->items[11]), (Row{"ctx-12", "flow 12", "flow12", "WARN", "", "prop"}));
  EXPECT_EQ(test::row_of(entry->detail->items[12]), (Row{"ctx-more", "more", "1 additional contexts", "",
                                                         "kept in runtime evidence; compact visual cap", "prop"}));
}

TEST_F(ProcessEntitiesTest, ProcessWithoutProfileGetsNoNode) {
  // Failure is reported as an empty id and leaves no trace in the context. record_flow_context
  // drops flows with an empty node id, so such a result queues nothing.
  EXPECT_EQ(add_process_entity_node(context, 9999, 1, {.label = "x", .confidence = 1.0}), "");
  EXPECT_TRUE(context.nodes.empty());
  EXPECT_TRUE(context.entity_pids.empty());
  EXPECT_TRUE(context.process_flows.empty());
}

TEST_F(ProcessEntitiesTest, UnnamedProcessStillGetsANodeWithAnEmptyLabel) {
  // The id is built from pid and layer, so an empty name does not affect it.
  facts.processes_by_pid[4300] = ProcessEntry{"", "", "", 4300};
  const std::string id = add_process_entity_node(context, 4300, 1, {.confidence = 0.3});
  ASSERT_EQ(id, "proc-4300-l1");
  EXPECT_EQ(find_node(context, id)->label, "");
}

// Varies only what the queue rules may look at; path, pid and confidence are fixed. The node ids
// need not exist in the graph: proc-1-l1 is queued without ever being added.
struct FlowQueueTest : ProcessEntitiesTest {
  void queue(std::string_view node, std::int64_t depth, std::string_view rule, std::string_view endpoint,
             std::string_view evidence) {
    record_flow_context(context, {.node_id = std::string(node),
                                  .pid_path = {4100},
                                  .rule = std::string(rule),
                                  .endpoint = std::string(endpoint),
                                  .evidence = std::string(evidence),
                                  .depth = depth,
                                  .confidence = 0.9,
                                  .pid = 4100});
  }
  // Leaves out the evidence, so a configured flow and a rule flow with the same rule look alike
  // here; the test that mixes them checks the evidence separately.
  std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>> queued() const {
    std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>> out;
    for (const FlowContext& f : context.flow_contexts) out.emplace_back(f.node_id, f.rule, f.endpoint, f.depth);
    return out;
  }
};

TEST_F(FlowQueueTest, DepthAboveTheLimitOrAnEmptyNodeIsDropped) {
  queue("proc-1-l1", 11, "", "", "");
  queue("", 1, "", "", "");
  EXPECT_TRUE(context.flow_contexts.empty());
  // A dropped flow must not leave its key behind. The accepted call below has the same node, kind
  // and rule as the first one and would otherwise be rejected as a duplicate.
  EXPECT_TRUE(context.flow_context_keys.empty());
  queue("proc-1-l1", 10, "", "", "");
  ASSERT_EQ(context.flow_contexts.size(), 1u);
  EXPECT_EQ(context.flow_contexts[0], (FlowContext{"proc-1-l1", {4100}, "", "", "", 10, 0.9, 4100}));
}

TEST_F(FlowQueueTest, NothingIsQueuedOnceTheGraphHoldsMaxNodes) {
  // 89 nodes is one below the limit of 90, so the first flow still gets in; adding n89 closes the
  // queue.
  for (int i = 0; i < 89; ++i)
    add_node(context, std::string("n").append(std::to_string(i)), "", "", "core", "", {}, false);
  queue("n0", 1, "", "", "");
  EXPECT_EQ(context.flow_contexts.size(), 1u);
  add_node(context, "n89", "", "", "core", "", {}, false);
  // Uses another node than the first flow, so that the refusal comes from the node limit and not
  // from the duplicate check.
  queue("n1", 1, "", "", "");
  EXPECT_EQ(context.flow_contexts.size(), 1u);
}

TEST_F(FlowQueueTest, OneFlowPerNodeKindAndRule) {
  // Two configured-owner flows with other endpoints and evidence texts.
  queue("proc-1-l1", 1, "", "127.0.0.1:7890", "WinINET configured endpoint + local listener owner");
  // Dropped as a duplicate: the configured kind is recognised in the evidence whatever its letter
  // case, and the endpoint does not count towards identity.
  queue("proc-1-l1", 1, "", "127.0.0.1:7891", "ENV:HTTP_PROXY CONFIGURED ENDPOINT and its listener owner");
  // A rule flow and a generic flow to the same node are other kinds.
  queue("proc-1-l1", 2, "MATCH -> Proxy", "", "runtime API process name");
  queue("proc-1-l1", 2, "MATCH -> Proxy", "", "other evidence");
  queue("proc-1-l1", 2, "GEOIP:CN -> DIRECT", "", "runtime API process name");
  queue("proc-1-l1", 2, "", "", "live local TCP");
  // Depth is not part of the identity either: this flow is dropped and the earlier one keeps its
  // depth of 2.
  queue("proc-1-l1", 3, "", "", "another generic flow");
  // A configured flow keeps its kind even with a rule.
  queue("proc-1-l1", 2, "MATCH -> Proxy", "", "configured endpoint + local listener owner");
  queue("proc-2-l1", 2, "", "", "live local TCP");
  // Six of the nine calls remain, in call order; the second, fourth and seventh were duplicates,
  // and in each pair the first one stays.
  EXPECT_EQ(queued(), (std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>>{
                          {"proc-1-l1", "", "127.0.0.1:7890", 1},
                          {"proc-1-l1", "MATCH -> Proxy", "", 2},
                          {"proc-1-l1", "GEOIP:CN -> DIRECT", "", 2},
                          {"proc-1-l1", "", "", 2},
                          {"proc-1-l1", "MATCH -> Proxy", "", 2},
                          {"proc-2-l1", "", "", 2}}));
  // Entries 1 and 4 have equal tuples above; the evidence confirms that entry 4 is the configured
  // flow.
  EXPECT_EQ(context.flow_contexts[4].evidence, "configured endpoint + local listener owner");
}

}  // namespace
}  // namespace qv
