/*
 * Checks how the proxy core behind a tunnel is found and drawn. rank_proxy_core_candidates looks
 * for connection entries that name the traced process and scores the cores by other signs only
 * when no entry does. trace_capture_owners turns the ranked matches into one row per core on the
 * TUN node, a process node one layer deeper with an edge to it, and queued flow contexts for
 * further tracing. Captures gather in the GraphContext, so repeated calls on one TUN node extend
 * the same row.
 */
#include "graph/capture_owners.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "graph/core_ranking.h"
#include "graph_fixture.h"

namespace qv {
namespace {

using test::Edge;
using test::Row;

// Parses with exceptions switched off: a mistyped literal yields a discarded value and a test
// failure that prints the text, where a throw would end the test without it.
nlohmann::json connection(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(value.is_discarded()) << text;
  return value;
}

// A connection entry of the named process under a rule.
nlohmann::json named_connection(const std::string& process_name, const std::string& rule) {
  nlohmann::json entry = nlohmann::json::object();
  // The nested braces make an object with one key, not an array, because nlohmann reads a list of
  // pairs that start with a string as keys and values.
  entry["metadata"] = {{"processName", process_name}};
  entry["rule"] = rule;
  return entry;
}

// The path is built from core.name because name has already been moved from. Connections,
// listeners and API state stay unset, so a test adds just the signs it wants to count.
CoreInfo make_core(std::string name, std::uint32_t pid) {
  CoreInfo core;
  core.name = std::move(name);
  core.image_path = "C:\\Tools\\" + core.name + ".exe";
  core.pid = pid;
  return core;
}

// An empty name or path takes that way of matching away, which lets a test try one at a time.
ProcessProfile profile_of(std::string name, std::string path, std::uint32_t pid = 500) {
  ProcessProfile profile;
  profile.name = std::move(name);
  profile.image_path = std::move(path);
  profile.pid = pid;
  return profile;
}

using MatchView = std::tuple<std::size_t, std::string, std::string, double>;  // core, route label, evidence, conf

// Reduces matches to values that gtest can compare, in the order returned, so the tests pin the
// ranking as well as its content. Cores appear by their position in facts.core_infos.
std::vector<MatchView> view(const std::vector<CoreMatch>& matches) {
  std::vector<MatchView> out;
  for (const CoreMatch& m : matches) out.emplace_back(m.core_index, m.route_label, m.evidence, m.confidence);
  return out;
}

// Three cores: one without connections, one whose entries name app.exe in
// every way (and some that name nothing), one naming it by another path.
Facts runtime_facts() {
  Facts facts;
  CoreInfo idle = make_core("clash", 4000);  // no connections: not asked
  CoreInfo first = make_core("mihomo", 4100);
  // Raw strings keep both backslashes and JSON reads each pair as one, so the first path is
  // C:\Apps\app.exe. The entries spread the name over processPath, processPathName, processName
  // and process, since each of these keys has to be understood.
  first.connections = {
      // Exact path wins over a differing name.
      connection(R"({"metadata":{"processPath":"C:\\Apps\\app.exe","processName":"other.exe"},
                     "rule":"MATCH","chains":["Proxy"]})"),
      // The same executable elsewhere, under the same route.
      connection(R"({"metadata":{"processPath":"","processPathName":"D:\\Copy\\app.exe"},
                     "rule":"MATCH","chains":["Proxy"]})"),
      // The name plus ".exe".
      connection(R"({"metadata":{"processName":"app.exe"},"rule":"GEOIP","rulePayload":"CN","chains":["DIRECT"]})"),
      // Neither rule nor chains: the placeholder group, no route label.
      connection(R"({"metadata":{"process":"app"}})"),
      // Entries that do not name the process, or are malformed.
      connection(R"({"metadata":{"processName":"other.exe","processPath":"C:\\Apps\\other.exe"},"rule":"MATCH"})"),
      connection(R"({"metadata":{"processName":["app"],"processPath":7},"rule":"MATCH"})"),
      connection(R"({"metadata":"app","rule":"MATCH"})"),
      connection(R"({"rule":"MATCH"})"),
      connection(R"(42)"),
      connection(R"(null)"),
  };
  CoreInfo second = make_core("sing-box", 4200);
  // Has chains but no rule, so its route label is the chain alone, "relay".
  second.connections = {connection(R"({"metadata":{"processPath":"E:\\app.exe"},"chains":["relay"]})")};
  facts.core_infos = {idle, first, second};
  return facts;
}

// Entries are grouped per core and route label, and a group takes its strongest evidence. The two
// "MATCH -> Proxy" entries match by exact path (0.99) and by file name (0.92), giving one group of
// 2 flows at 0.99. A match by name alone gives 0.86. Groups come by core, then by label, the empty
// label first. No adapter 9 exists in these facts: runtime matches do not need one.
TEST(CoreRankingRuntime, MatchesByPathBasenameAndNameGroupedByRouteLabel) {
  const Facts facts = runtime_facts();
  const ProcessProfile profile = profile_of("app", "C:\\Apps\\app.exe");
  EXPECT_EQ(view(rank_proxy_core_candidates(facts, 9, &profile)),
            (std::vector<MatchView>{
                {1, "", "runtime API process name \u00b7 1 flow(s)", 0.86},
                {1, "GEOIP:CN -> DIRECT", "runtime API process name \u00b7 1 flow(s)", 0.86},
                {1, "MATCH -> Proxy", "runtime API exact process path \u00b7 2 flow(s)", 0.99},
                {2, "relay", "runtime API executable basename \u00b7 1 flow(s)", 0.92},
            }));
}

// The overload taking the context keeps its reading of the entries; the one taking facts reads
// them anew and serves as the reference. The second round asks once the kept reading is certainly
// there.
TEST(CoreRankingRuntime, ABuildReadsTheEntriesOnceAndAnswersAsAFreshReading) {
  Facts facts = runtime_facts();
  GraphContext context(facts);
  // Name with path, name alone, path alone in another folder, a process known to one entry, and
  // one that no entry names.
  const std::vector<ProcessProfile> profiles{profile_of("app", "C:\\Apps\\app.exe"), profile_of("app", ""),
                                             profile_of("", "D:\\Other\\app.exe"), profile_of("other", ""),
                                             profile_of("stranger", "C:\\stranger.exe")};
  // The kept reading, and the route labels it keeps, answer every process
  // as a reading of its own would, however often it is asked.
  for (int round = 0; round < 2; ++round)
    for (const ProcessProfile& profile : profiles)
      EXPECT_EQ(view(rank_proxy_core_candidates(context, 9, &profile)),
                view(rank_proxy_core_candidates(facts, 9, &profile)))
          << profile.name << " " << profile.image_path;
  // A core whose list has grown since is read again.
  facts.core_infos[2].connections.push_back(named_connection("app.exe", "LATE"));
  const ProcessProfile app = profile_of("app", "");
  EXPECT_EQ(view(rank_proxy_core_candidates(context, 9, &app)), view(rank_proxy_core_candidates(facts, 9, &app)));
  // The new group is last because this profile has no path: core 2's "relay" entry carries only a
  // path and is not matched. If it were, "relay" would sort after "LATE".
  EXPECT_EQ(view(rank_proxy_core_candidates(context, 9, &app)).back(),
            (MatchView{2, "LATE", "runtime API process name \u00b7 1 flow(s)", 0.86}));
}

// Eight entries make seven groups, as R1 occurs twice. The cut comes after sorting: R7 is read
// first and is still the one dropped.
TEST(CoreRankingRuntime, AtMostSixRouteGroupsPerCoreInLabelOrder) {
  Facts facts;
  CoreInfo core = make_core("mihomo", 4100);
  for (const char* rule : {"R7", "R3", "R1", "R5", "R2", "R6", "R4", "R1"})
    core.connections.push_back(named_connection("app", rule));
  facts.core_infos = {core};
  const ProcessProfile profile = profile_of("app", "");
  std::vector<std::string> labels;
  for (const CoreMatch& m : rank_proxy_core_candidates(facts, 9, &profile)) labels.push_back(m.route_label);
  EXPECT_EQ(labels, (std::vector<std::string>{"R1", "R2", "R3", "R4", "R5", "R6"}));
}

// The adapter's description and the core share the tool name mihomo, which scores as an identity
// match of 0.9. The core's single connection belongs to browser.exe, so asking for any other
// process, or for none, has to end in that score.
TEST(CoreRankingRuntime, WithoutARuntimeMatchTheCoresAreScored) {
  Facts facts;
  Adapter tun = test::make_adapter("Meta", 9);
  tun.description = "Mihomo Meta Tunnel";
  facts.adapters = {tun};
  CoreInfo core = make_core("mihomo", 4100);
  core.connections = {named_connection("browser.exe", "MATCH")};
  facts.core_infos = {core};
  const std::vector<MatchView> scored{{0, "", "adapter/process identity match", 0.9}};

  const ProcessProfile stranger = profile_of("app", "C:\\Apps\\app.exe");
  EXPECT_EQ(view(rank_proxy_core_candidates(facts, 9, &stranger)), scored);
  EXPECT_EQ(view(rank_proxy_core_candidates(facts, 9, nullptr)), scored);
  // An empty profile names nothing.
  const ProcessProfile empty = profile_of("", "");
  EXPECT_EQ(view(rank_proxy_core_candidates(facts, 9, &empty)), scored);
  // Without a process the connection lists are not read at all.
  const ProcessProfile browser = profile_of("browser", "");
  // Asked for the process it does name, the same core gives the runtime match in place of the
  // score, not beside it. This shows that the entry was readable in the calls above.
  EXPECT_EQ(view(rank_proxy_core_candidates(facts, 9, &browser)),
            (std::vector<MatchView>{{0, "MATCH", "runtime API process name \u00b7 1 flow(s)", 0.86}}));
}

TEST(CoreRankingScoring, HighScoreWithoutASharedToolNameIsNoIdentityMatch) {
  // 30 (controller) + 20 (name) + 70 (protocol listener) + 5 (listener) =
  // 125 with no tool name shared with the adapter: a lone 0.72, and with a
  // second core within ten points two of 0.35.
  Facts facts;
  facts.adapters = {test::make_adapter("Ethernet 3", 9)};
  CoreInfo core = make_core("mihomo", 4100);
  core.api_ok = true;
  ListenerAssessment socks;
  socks.reasons = "SOCKS5 handshake accepted";
  core.assessments = {socks};
  // One empty entry is enough, as it is the presence of a listener that earns the 5 points.
  core.process.listeners = {TcpSocketEntry{}};
  facts.core_infos = {core};
  EXPECT_EQ(view(rank_proxy_core_candidates(facts, 9, nullptr)),
            (std::vector<MatchView>{
                {0, "", "local proxy protocol listener owner; TUN ownership not exposed by Windows", 0.72}}));

  // A copy of the first core that differs in name, pid and the missing listener. 125 against 120
  // is a gap of 5, inside the ten points, so neither stands out and both get 0.35.
  CoreInfo other = core;
  other.name = "clash";
  other.pid = 4200;
  other.process.listeners.clear();  // 120
  facts.core_infos.push_back(other);
  EXPECT_EQ(view(rank_proxy_core_candidates(facts, 9, nullptr)),
            (std::vector<MatchView>{
                {0, "", "local proxy protocol listener owner; TUN ownership not exposed by Windows", 0.35},
                {1, "", "local proxy protocol listener owner; TUN ownership not exposed by Windows", 0.35}}));
}

// Starts from a graph that holds just the TUN node. facts comes before context, which refers to
// it, so cores added by a test are seen by the next trace.
struct CaptureOwnersTest : test::FakeWinTest {
  Facts facts;
  GraphContext context{facts};
  // The suffix l1 is the layer and goes with the depth of 1 that most calls pass; a core found
  // from there is drawn at l2.
  const std::string tun = "tun-25-l1";

  // A TUN node on interface 25 whose adapter names mihomo, and the core
  // process 4100 listed by the snapshot.
  void SetUp() override {
    test::FakeWinTest::SetUp();
    Adapter adapter = test::make_adapter("Meta", 25);
    adapter.description = "Mihomo Meta Tunnel";
    facts.adapters = {adapter};
    // A core gets a process node only if its pid can be resolved. These two are listed for that
    // purpose; 4999, used further down, is left out on purpose.
    facts.processes_by_pid[4100] = ProcessEntry{"mihomo", "", "", 4100};
    facts.processes_by_pid[4200] = ProcessEntry{"clash", "", "", 4200};
    context.limits = GraphLimits{10, 90, 3};
    add_node(context, tun, "Meta", "", "tun", "OK", {}, false);
  }

  // Adds in call order, and that order is the core index in the matches and the order of rows
  // between equal candidates.
  void add_core(std::string name, std::uint32_t pid) { facts.core_infos.push_back(make_core(std::move(name), pid)); }
};

// The second call must find the row already there and not add another. The "helper" core exists
// but earns no score, which has to look the same as having no core at all.
TEST_F(CaptureOwnersTest, NoCoreGivesTheOwnerNotExposedRowOnce) {
  trace_capture_owners(context, tun, 25, {.depth = 1});
  trace_capture_owners(context, tun, 25, {.depth = 1});
  EXPECT_EQ(test::rows_of(context, tun), (std::vector<Row>{{"owner", "capture", "owner not exposed", "WARN",
                                                            "no matching runtime API/process evidence", "prop"}}));
  EXPECT_TRUE(context.edges.empty());
  EXPECT_TRUE(context.flow_contexts.empty());
  // A core that scores nothing is no owner either.
  add_core("helper", 4300);
  add_node(context, "tun-26-l1", "Other", "", "tun", "OK", {}, false);
  trace_capture_owners(context, "tun-26-l1", 26, {.depth = 1});
  EXPECT_EQ(test::rows_of(context, "tun-26-l1"), test::rows_of(context, tun));
  // The two TUN nodes: no process node was drawn for the helper.
  EXPECT_EQ(context.nodes.size(), 2u);
}

// Follows one scored match through all its outputs. Depth 1 becomes 2 in the node id and in the
// queued context, the core's pid is appended to the empty path, and the confidence of 0.9 goes to
// both the edge and the context. At that level the row reads "confirmed" with status OK.
TEST_F(CaptureOwnersTest, ScoredCoreIsDrawnOneLayerDeeperAndQueued) {
  add_core("mihomo", 4100);
  trace_capture_owners(context, tun, 25, {.depth = 1});

  const NodeItem* row = test::find_row(context, tun, "capture-4100");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(test::row_of(*row),
            (Row{"capture-4100", "process", "mihomo", "OK", "confirmed \u00b7 adapter/process identity match", "out"}));
  ASSERT_TRUE(row->detail);
  EXPECT_EQ(std::tie(row->detail->label, row->detail->sub, row->detail->kind, row->detail->status),
            std::tie("mihomo", "TUN capture \u00b7 PID 4100 \u00b7 merged by entity", "flow", "OK"));
  // A scored match has no route label, so the flow is shown as "runtime capture", while the queued
  // context keeps the rule empty.
  EXPECT_EQ(
      test::rows_of(row->detail->items),
      (std::vector<Row>{{"flow-1", "flow 1", "runtime capture", "OK", "adapter/process identity match", "prop"}}));

  EXPECT_EQ(test::node_ids(context), (std::vector<std::string>{tun, "proc-4100-l2"}));
  EXPECT_EQ(
      test::edges_of(context),
      (std::vector<Edge>{{tun, "capture-4100", "proc-4100-l2", "main", 0.9, "adapter/process identity match", false}}));
  ASSERT_EQ(context.flow_contexts.size(), 1u);
  EXPECT_EQ(context.flow_contexts[0],
            (FlowContext{"proc-4100-l2", {4100}, "", "", "adapter/process identity match", 2, 0.9, 4100}));
  EXPECT_EQ(test::find_row(context, "proc-4100-l2", "entry")->v, "1 context");
}

// Four entries give three flows: one without a label, one for R1 and two for R2, since "app.exe"
// counts as "app". They share one row, one node and one edge, and the detail lists them by label.
TEST_F(CaptureOwnersTest, RuntimeMatchesOfOneCoreMergeIntoOneRowAndOneEntity) {
  add_core("mihomo", 4100);
  facts.core_infos[0].connections = {named_connection("app", "R1"), named_connection("app", "R2"),
                                     named_connection("app.exe", "R2"),
                                     connection(R"({"metadata":{"process":"app"}})")};
  const ProcessProfile app = profile_of("app", "C:\\Apps\\app.exe", 500);
  trace_capture_owners(context, tun, 25, {.profile = &app, .depth = 3, .pid_path = {500}});

  const NodeItem* row = test::find_row(context, tun, "capture-4100");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->v, "mihomo \u00b7 3 flows");
  EXPECT_EQ(test::rows_of(row->detail->items),
            (std::vector<Row>{
                {"flow-1", "flow 1", "runtime capture", "OK", "runtime API process name \u00b7 1 flow(s)", "prop"},
                {"flow-2", "flow 2", "R1", "OK", "runtime API process name \u00b7 1 flow(s)", "prop"},
                {"flow-3", "flow 3", "R2", "OK", "runtime API process name \u00b7 2 flow(s)", "prop"}}));
  EXPECT_EQ(test::node_ids(context), (std::vector<std::string>{tun, "proc-4100-l4"}));
  EXPECT_EQ(test::find_row(context, "proc-4100-l4", "entry")->v, "3 flow contexts");
  ASSERT_EQ(context.edges.size(), 1u);
  EXPECT_EQ(context.edges[0].confidence, 0.86);

  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> queued;
  // Merging ends at the drawing. Each flow still has a context of its own in the queue, with its
  // rule, and all of them extend the path {500} by 4100.
  for (const FlowContext& f : context.flow_contexts) {
    EXPECT_EQ(f.depth, 4);
    queued.emplace_back(f.rule, f.pid_path);
  }
  EXPECT_EQ(queued, (std::vector<std::pair<std::string, std::vector<std::uint32_t>>>{
                        {"", {500, 4100}}, {"R1", {500, 4100}}, {"R2", {500, 4100}}}));
}

// Counts how often the core's pid is already in the path, adjacent or not: {4100, 7, 4100} holds
// two and is traced, {4100, 4100, 9, 4100} holds three and is not. Without this stop, a core whose
// own traffic enters the tunnel would be traced again and again.
TEST_F(CaptureOwnersTest, RepeatLimitStopsTracingButStillDrawsTheCore) {
  add_core("mihomo", 4100);
  trace_capture_owners(context, tun, 25, {.depth = 1, .pid_path = {4100, 7, 4100}});
  EXPECT_EQ(context.flow_contexts.size(), 1u) << "two occurrences are still traced";
  EXPECT_FALSE(test::find_row(context, "proc-4100-l2", "cyclecap"));

  // Depth 4 draws a new node at l5, apart from the first call's l2. The node and its edge appear,
  // the queue stays at one, and the warning goes on the process node, not on the TUN node.
  trace_capture_owners(context, "tun-25-l1", 25, {.depth = 4, .pid_path = {4100, 4100, 9, 4100}});
  EXPECT_EQ(context.flow_contexts.size(), 1u);
  const NodeItem* cyclecap = test::find_row(context, "proc-4100-l5", "cyclecap");
  ASSERT_NE(cyclecap, nullptr);
  EXPECT_EQ(test::row_of(*cyclecap), (Row{"cyclecap", "trace", "repeat limit reached", "WARN",
                                          "same process already observed repeatedly in this path", "prop"}));
  EXPECT_FALSE(test::find_row(context, tun, "cyclecap"));
  EXPECT_EQ(context.edges.back().to, "proc-4100-l5");
}

TEST_F(CaptureOwnersTest, CapturesAccumulateAcrossCallsWithACapOfTwelveRows) {
  add_core("mihomo", 4100);
  // Thirteen labels reached by three processes (at most six per call); the
  // second L01 capture equals the first and is kept once.
  const std::vector<std::pair<std::string, std::vector<std::string>>> flows{
      {"a", {"L01", "L02", "L03", "L04", "L05", "L06"}},
      {"b", {"L07", "L08", "L09", "L10", "L11", "L12"}},
      {"c", {"L13", "L01"}}};
  // All connections are in place before the first trace, so each call reads the same core and
  // differs only in the process it asks for.
  for (const auto& [process, labels] : flows)
    for (const std::string& label : labels) facts.core_infos[0].connections.push_back(named_connection(process, label));
  for (const auto& [process, labels] : flows) {
    const ProcessProfile profile = profile_of(process, "");
    trace_capture_owners(context, tun, 25, {.profile = &profile, .depth = 1});
  }
  // The calls bring 6, 6 and 2 captures. The L01 of process "c" has the same label, evidence and
  // confidence as that of "a", so 14 become 13.
  const NodeItem* row = test::find_row(context, tun, "capture-4100");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->v, "mihomo \u00b7 13 flows");
  // Twelve flows plus the "more" row; that this equals the 13 captures is a coincidence. With 14
  // captures it would still be 13.
  ASSERT_EQ(row->detail->items.size(), 13u);
  EXPECT_EQ(test::row_of(row->detail->items[11]),
            (Row{"flow-12", "flow 12", "L12", "OK", "runtime API process name \u00b7 1 flow(s)", "prop"}));
  EXPECT_EQ(test::row_of(row->detail->items[12]),
            (Row{"more", "more", "1 additional contexts", "", "visual detail capped", "prop"}));
  // The cap is for display only: the list kept in the context, keyed by TUN node and pid, holds
  // all of them, and the row's flow count comes from there.
  EXPECT_EQ(context.capture_flows.at(tun + "|4100").size(), 13u);
}

// The row on the TUN node rests on the match alone. An edge needs a process node as its target,
// and tracing needs that node too, so without it neither is added and the queue stays empty.
TEST_F(CaptureOwnersTest, CoreWithoutProcessGetsItsRowButNoEntity) {
  add_core("mihomo", 4999);  // neither listed nor openable
  trace_capture_owners(context, tun, 25, {.depth = 1});
  EXPECT_TRUE(test::find_row(context, tun, "capture-4999"));
  EXPECT_EQ(context.nodes.size(), 1u);
  EXPECT_TRUE(context.edges.empty());
  EXPECT_TRUE(context.flow_contexts.empty());
}

// Replaces the description from SetUp, which would give mihomo alone the identity match. With
// equal scores neither core is preferred: both rows read "possible", with no status, and both
// cores are drawn and queued.
TEST_F(CaptureOwnersTest, TwoCandidatesEachGetARowEntityAndEdge) {
  add_core("mihomo", 4100);
  add_core("clash", 4200);
  facts.adapters[0].description = "Wintun Userspace Tunnel";  // no tool name: 20 each
  trace_capture_owners(context, tun, 25, {.depth = 1});
  EXPECT_EQ(test::rows_of(context, tun),
            (std::vector<Row>{{"capture-4100", "process", "mihomo", "",
                               "possible \u00b7 proxy-core candidate; TUN owner not exposed by Windows", "out"},
                              {"capture-4200", "process", "clash", "",
                               "possible \u00b7 proxy-core candidate; TUN owner not exposed by Windows", "out"}}));
  EXPECT_EQ(test::node_ids(context), (std::vector<std::string>{tun, "proc-4100-l2", "proc-4200-l2"}));
  EXPECT_EQ(context.edges.size(), 2u);
  EXPECT_EQ(context.flow_contexts.size(), 2u);
}

// The TUN node by itself fills the limit of 1. The check comes before any drawing, so even the row
// on this existing node is missing, unlike the case of a core without a process.
TEST_F(CaptureOwnersTest, NothingIsAddedOnceTheGraphHoldsMaxNodes) {
  add_core("mihomo", 4100);
  context.limits.maxNodes = 1;
  trace_capture_owners(context, tun, 25, {.depth = 1});
  EXPECT_TRUE(test::rows_of(context, tun).empty());
  EXPECT_EQ(context.nodes.size(), 1u);
}

}  // namespace
}  // namespace qv
