/*
 * Checks when the interception evidence is drawn as a side node, which level is shown for it and
 * which rows it carries. interception_tests first sorts the facts into what a configured proxy or
 * known entity explains and what stays unexplained. Its result is then handed to sidecar_drawn,
 * display_level and add_interception_sidecar, so all three decide from the same findings. When
 * drawn, the node hangs off the "app" node through a row and an "evidence" edge, so that node has
 * to exist beforehand.
 */
#include "graph/intercept_sidecar.h"

#include <gtest/gtest.h>

#include "graph_fixture.h"

namespace qv {
namespace {

using test::Edge;
using test::Row;

// Listeners are candidates unless told otherwise; passing false makes one that the endpoint rows
// have to leave out whatever its score.
ListenerAssessment listener(std::uint32_t pid, std::string endpoint, double score, std::string reasons = "",
                            bool candidate = true) {
  ListenerAssessment l;
  l.pid = pid;
  l.endpoint = std::move(endpoint);
  l.score = score;
  l.reasons = std::move(reasons);
  l.candidate = candidate;
  return l;
}

// The candidate count is set by hand and need not match the listeners in a test, because the
// process row prints this number and does not count endpoints itself.
ProcessRollup rollup(std::uint32_t pid, std::string name, double max_score, std::uint64_t candidates,
                     std::string evidence = "") {
  ProcessRollup r;
  r.pid = pid;
  r.name = std::move(name);
  r.max_score = max_score;
  r.candidate_count = candidates;
  r.evidence = std::move(evidence);
  return r;
}

// One row of the decision table. The fields up to tunnel are inputs, while drawn and display are
// the expected results; the cases fill them by position, so the field order matters.
struct SidecarCase {
  std::string name;
  std::string level = "POSSIBLE";
  std::string egress_role;  // "" for no egress assessment
  bool configured_owner = false;
  std::string listener_owner;  // protocol listener of pid 700: "", "outside", "entity" or "configured"
  std::string tunnel;          // "", "mismatch", "fake-ip", "fake-dns"
  bool drawn = false;
  std::string display;
};

// Without a verdict nothing is drawn, and a visible tunnel on a Tunnel egress is not drawn either.
// Any other verdict is drawn when no configured owner is known. With a configured owner, something
// must remain unexplained: a route-source mismatch, a suspected tunnel egress, a fake-IP address
// or resolver, or a protocol listener outside both pid sets. Otherwise the level shown becomes
// EXPLICIT-PROXY, even when the verdict was NONE.
TEST(InterceptionSidecar, WhenItIsDrawnAndTheLevelShown) {
  const std::vector<SidecarCase> cases{
      {"no verdict", "NONE", "", false, "", "", false, "NONE"},
      {"no verdict, outside listener and tunnel evidence", "NONE", "Carrier", false, "outside", "mismatch", false, "NONE"},
      {"explained by a configured proxy, whatever the verdict (NONE)", "NONE", "Carrier", true, "", "", false,
       "EXPLICIT-PROXY"},
      {"explained by a configured proxy (LIKELY)", "LIKELY", "Carrier", true, "", "", false, "EXPLICIT-PROXY"},
      {"no configured owner", "POSSIBLE", "Carrier", false, "", "", true, "POSSIBLE"},
      {"tunnel egress never draws it", "VISIBLE-TUNNEL", "Tunnel", false, "outside", "mismatch", false,
       "VISIBLE-TUNNEL"},
      {"route-source mismatch", "LIKELY", "Carrier", true, "", "mismatch", true, "LIKELY"},
      {"suspected tunnel egress", "LIKELY", "SuspectedTunnel", true, "", "", true, "LIKELY"},
      {"fake-IP address on the egress", "LIKELY", "Carrier", true, "", "fake-ip", true, "LIKELY"},
      {"fake-IP resolver on the egress", "LIKELY", "Carrier", true, "", "fake-dns", true, "LIKELY"},
      {"protocol listener outside the entities", "POSSIBLE", "Carrier", true, "outside", "", true, "POSSIBLE"},
      {"protocol listener of an entity", "POSSIBLE", "Carrier", true, "entity", "", false, "EXPLICIT-PROXY"},
      {"protocol listener of the configured owner", "POSSIBLE", "Carrier", true, "configured", "", false,
       "EXPLICIT-PROXY"},
      {"no egress assessment", "POSSIBLE", "", true, "", "", false, "EXPLICIT-PROXY"},
  };
  for (const SidecarCase& c : cases) {
    // This test does not use the FakeWinTest fixture, so each case resets the fake itself.
    fake::reset();
    Facts facts;
    facts.interception.level = c.level;
    if (!c.egress_role.empty()) {
      facts.egress.assessment = test::make_assessment(12, c.egress_role, 0.9);
      if (c.tunnel == "fake-ip") facts.egress.assessment->fake_ip_addresses = "198.18.0.1";
      if (c.tunnel == "fake-dns") facts.egress.assessment->fake_ip_dns = "198.18.0.2";
    }
    facts.route_source.mismatch = c.tunnel == "mismatch";
    if (!c.listener_owner.empty()) facts.protocol_listeners = {listener(700, "127.0.0.1:7890", 6)};
    GraphContext context{facts};
    // The listener always belongs to pid 700. Only the "configured" case makes that pid the
    // configured owner; elsewhere the owner is 800, which leaves the listener unrelated to it.
    if (c.configured_owner) context.configured_owner_pids.insert(c.listener_owner == "configured" ? 700 : 800);
    if (c.listener_owner == "entity") context.entity_pids.insert(700);
    // The sidecar puts its link row on this node, and rows for a node that does not exist are
    // dropped.
    add_node(context, "app", "Applications", "", "source", "", {}, false);

    const InterceptionTests tests = interception_tests(context);
    EXPECT_EQ(sidecar_drawn(facts, tests), c.drawn) << c.name;
    EXPECT_EQ(display_level(facts, tests), c.display) << c.name;
    add_interception_sidecar(context, tests);
    // The node and the row pointing to it must appear together or not at all.
    EXPECT_EQ(find_node(context, "intercept-evidence") != nullptr, c.drawn) << c.name;
    EXPECT_EQ(test::find_row(context, "app", "intercept-evidence") != nullptr, c.drawn) << c.name;
  }
}

// Pid 800 is a known entity, so its listener drops out. Pid 900 listens twice: both listeners are
// kept, which gives three, but the pid is listed once. The pids come out ascending although 900 is
// seen first.
TEST(InterceptionSidecar, UnexplainedListenersAndTheirProcesses) {
  Facts facts;
  facts.protocol_listeners = {listener(900, "127.0.0.1:1080", 5), listener(700, "127.0.0.1:7890", 6),
                              listener(900, "127.0.0.1:1081", 4), listener(800, "127.0.0.1:8080", 3)};
  GraphContext context{facts};
  context.entity_pids = {800};
  context.configured_owner_pids = {600, 601};
  const InterceptionTests tests = interception_tests(context);
  EXPECT_EQ(tests.unexplained_pids, (std::vector<std::uint32_t>{700, 900}));
  EXPECT_EQ(tests.unexplained_listeners.size(), 3u);
  // This counts the configured pids themselves, even though neither of them owns a listener here.
  EXPECT_EQ(tests.configured_owners, 2u);
  EXPECT_FALSE(tests.tunnel_evidence);
}

// The context reads facts through a reference, so a test may go on filling facts after the fixture
// has built both.
struct SidecarRowsTest : test::FakeWinTest {
  Facts facts;
  GraphContext context{facts};

  void SetUp() override {
    test::FakeWinTest::SetUp();
    facts.interception.level = "LIKELY";
    facts.interception.score = 6.0;
    facts.interception.confidence = 0.666;
    // Eight reasons, two more than the node shows as signals.
    facts.interception.reasons = {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8"};
    add_node(context, "app", "Applications", "", "source", "", {}, false);
  }

  // Returns an empty node when the sidecar is absent, so a test fails on its expectations and does
  // not crash. The fallback is static because the caller gets a reference that outlives this call.
  const GraphNode& sidecar() {
    const GraphNode* node = find_node(context, "intercept-evidence");
    EXPECT_TRUE(node);
    static const GraphNode kNone;
    return node ? *node : kNone;
  }
};

// With no configured owner the process rows come from candidate_processes: the three highest
// scores, best first. Pids 10 and 40 tie at 2 for the last place, and the one listed earlier gets
// it.
TEST_F(SidecarRowsTest, VerdictSignalsAndTheStrongestCandidates) {
  facts.candidate_processes = {rollup(10, "low", 2, 1), rollup(20, "top", 9, 15, "SOCKS5 handshake | listens"),
                               rollup(30, "mid", 5, 1), rollup(40, "tie-later", 2, 1)};
  // Scores rise with the port, so the display has to reverse the input. Of 15 endpoints the best
  // 12 are shown, ports 7014 down to 7003, and the other 3 are only counted.
  for (int i = 0; i < 15; ++i)
    facts.listener_assessments.push_back(listener(20, "127.0.0.1:" + std::to_string(7000 + i), i,
                                                  i == 14 ? "SOCKS5 handshake" : i == 13 ? "HTTP CONNECT 200" : "listens"));
  // With score 100 this would lead the list and raise the "more" count to 4 if non-candidates were
  // let in.
  facts.listener_assessments.push_back(listener(20, "127.0.0.1:9999", 100, "not a candidate", false));
  facts.listener_assessments.push_back(listener(30, "127.0.0.1:3128", 1, "socks5 lower case"));
  add_interception_sidecar(context, interception_tests(context));

  EXPECT_EQ(test::rows_of(context, "app"),
            (std::vector<Row>{{"intercept-evidence", "evidence", "likely", "WARN",
                               "diagnostic only \u00b7 score 6 \u00b7 not a traffic hop", "out"}}));
  const GraphNode& node = sidecar();
  EXPECT_EQ(std::tie(node.label, node.sub, node.kind, node.status, node.sel),
            std::make_tuple("Interception evidence", "diagnostic sidecar \u00b7 NOT a traffic hop", "core", "WARN", false));
  EXPECT_EQ(node.layoutLane, "evidence");
  EXPECT_EQ(test::rows_of(node.items),
            (std::vector<Row>{{"score", "assessment", "LIKELY", "WARN", "score 6", "prop"},
                              {"signal-1", "signal", "r1", "WARN", "", "prop"},
                              {"signal-2", "signal", "r2", "WARN", "", "prop"},
                              {"signal-3", "signal", "r3", "WARN", "", "prop"},
                              {"signal-4", "signal", "r4", "WARN", "", "prop"},
                              {"signal-5", "signal", "r5", "WARN", "", "prop"},
                              {"signal-6", "signal", "r6", "WARN", "", "prop"},
                              {"candidate-20", "process", "top \u00b7 15 endpoints", "WARN", "SOCKS5 handshake | listens", "prop"},
                              {"candidate-30", "process", "mid \u00b7 1 endpoints", "WARN", "", "prop"},
                              {"candidate-10", "process", "low \u00b7 1 endpoints", "WARN", "", "prop"}}));

  // Index 7 is the first process row, after one score row and six signals.
  const NodeItem& top = node.items[7];
  ASSERT_TRUE(top.detail);
  EXPECT_EQ(std::tie(top.detail->label, top.detail->sub, top.detail->kind, top.detail->status),
            std::make_tuple("top", "proxy candidate \u00b7 PID 20", "flow", "WARN"));
  const std::vector<Row> endpoints = test::rows_of(top.detail->items);
  ASSERT_EQ(endpoints.size(), 13u);  // 12 endpoints, highest score first, then "more"
  EXPECT_EQ(endpoints[0], (Row{"ep-1", "endpoint", "127.0.0.1:7014", "OK", "SOCKS5 handshake", "prop"}));
  EXPECT_EQ(endpoints[1], (Row{"ep-2", "endpoint", "127.0.0.1:7013", "OK", "HTTP CONNECT 200", "prop"}));
  EXPECT_EQ(endpoints[11], (Row{"ep-12", "endpoint", "127.0.0.1:7003", "WARN", "listens", "prop"}));
  EXPECT_EQ(endpoints[12], (Row{"more", "more", "3 additional endpoints", "", "collapsed by process", "prop"}));
  // The protocol words are matched with their letter case.
  EXPECT_EQ(test::rows_of(node.items[8].detail->items),
            (std::vector<Row>{{"ep-1", "endpoint", "127.0.0.1:3128", "WARN", "socks5 lower case", "prop"}}));

  // The edge takes the verdict's confidence, 0.666, rounded to 0.67 on storing.
  EXPECT_EQ(test::edges_of(context),
            (std::vector<Edge>{{"app", "intercept-evidence", "intercept-evidence", "evidence", 0.67,
                                "host-level interception evidence; diagnostic relation only", false}}));
}

// Pid 20 is the configured owner, so its row is left out although it scores highest. The others
// keep the order in which the facts list them, 900 before 700, sorted neither by score nor by pid.
TEST_F(SidecarRowsTest, WithAConfiguredOwnerOnlyTheUnexplainedProcessesAreListed) {
  facts.route_source.mismatch = true;
  facts.interception.score = 4.25;
  facts.candidate_processes = {rollup(20, "top", 9, 2)};
  // Pids 900 and 700 are missing from candidate_processes, so their rows can only be found through
  // these rollups.
  facts.process_rollups = {rollup(20, "top", 9, 2), rollup(900, "hidden", 3, 1), rollup(700, "shadow", 4, 1)};
  facts.protocol_listeners = {listener(900, "127.0.0.1:1080", 3), listener(700, "127.0.0.1:7890", 4)};
  context.configured_owner_pids = {20};
  add_interception_sidecar(context, interception_tests(context));
  std::vector<std::string> ids;
  for (const NodeItem& item : sidecar().items) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"score", "signal-1", "signal-2", "signal-3", "signal-4", "signal-5",
                                           "signal-6", "candidate-900", "candidate-700"}));
  EXPECT_EQ(test::find_row(context, "app", "intercept-evidence")->meta,
            "diagnostic only \u00b7 score 4.25 \u00b7 not a traffic hop");
}

// add_node keeps the earlier node and its label, so the lane has to be set on whichever node holds
// the id, not just on a new one.
TEST_F(SidecarRowsTest, AnExistingNodeStillTakesTheEvidenceLane) {
  add_node(context, "intercept-evidence", "Earlier", "", "core", "", {}, false);
  add_interception_sidecar(context, interception_tests(context));
  EXPECT_EQ(sidecar().label, "Earlier");
  EXPECT_EQ(sidecar().layoutLane, "evidence");
}

}  // namespace
}  // namespace qv
