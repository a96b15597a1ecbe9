// The listener score table, its levels and the per-process roll-ups, on
// hand-built candidates and probe outcomes.
#include "facts/listener_scoring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// These must equal the produced reason texts character for character, because the tests compare
// whole joined strings.
const char* const kSocks5 = "SOCKS5 negotiation";
const char* const kKnown = "known proxy/tunnel process identity";
const char* const kGeneric = "generic proxy/vpn-like process identity (weak)";
const char* const kPort = "common proxy port (weak)";
const char* const kCommonApp = "common interactive application negative prior";
const char* const kNegative = "active proxy protocol probe negative";
const char* const kBudget = "protocol probe budget not reached";
const char* const kSkipped = "active probe skipped by common-app negative prior";

// common_port is derived from the port, so a candidate on 7890, 1080 or 3128 gains the port reason
// and its 0.5 without the test asking for it. Ports such as 9000 do not.
ListenerCandidate candidate(std::uint32_t pid, std::string host, std::uint16_t port) {
  ListenerCandidate c;
  c.listener = TcpSocketEntry{host, host == "::" ? "::" : "0.0.0.0", kTcpStateListen, pid, port, 0};
  c.pid = pid;
  c.name = "proc" + std::to_string(pid);
  c.common_port = is_common_proxy_port(port);
  return c;
}

// An outcome for a listener that was eligible and really probed. With socks5_ok false and no
// connect text it stands for a probe that got no proxy answer.
ListenerProbeOutcome probed(bool socks5_ok, std::string connect_text = "", bool connect_probed = false) {
  return ListenerProbeOutcome{socks5_ok, std::move(connect_text), true, connect_probed, true};
}
// The flag selects the reason given for the missing probe: true means the budget ran out, false
// means the listener was skipped.
ListenerProbeOutcome unprobed(bool eligible) { return ListenerProbeOutcome{false, "", false, false, eligible}; }

struct ScoreCase {
  const char* name;
  ListenerCandidate candidate;
  ListenerProbeOutcome outcome;
  double score;
  const char* level;
  std::vector<std::string> reasons;
};

// Takes the candidate by value and returns the changed copy, so one base can serve several rows
// and the results can be const.
ListenerCandidate with(ListenerCandidate c, auto&& change) {
  change(c);
  return c;
}

TEST(ScoreListenerCandidate, EachRowWeightAndReasonText) {
  const ListenerCandidate known_7890 = with(candidate(10, "127.0.0.1", 7890), [](auto& c) { c.known_tool = true; });
  const ListenerCandidate explicit_9000 = with(candidate(11, "0.0.0.0", 9000), [](auto& c) {
    c.explicit_policy = true;
    c.policy_sources = {"WinINET", "ENV:HTTP_PROXY"};
  });
  const ListenerCandidate generic_live = with(candidate(12, "127.0.0.1", 40001), [](auto& c) {
    c.generic_tool = true;
    c.live_local_clients = 1;
  });
  const ListenerCandidate plain_7890 = candidate(13, "::", 7890);
  const ListenerCandidate browser = with(candidate(14, "127.0.0.1", 52344), [](auto& c) { c.common_app = true; });
  const ListenerCandidate remote_only = with(candidate(15, "::1", 45000), [](auto& c) { c.remote_established = 3; });
  const ListenerCandidate exactly_two = with(candidate(16, "127.0.0.1", 1080), [](auto& c) {
    c.generic_tool = true;
    c.live_local_clients = 2;
    c.common_app = true;
  });
  const ListenerCandidate known_also_generic =
      with(candidate(17, "127.0.0.1", 3128), [](auto& c) { c.known_tool = c.generic_tool = true; });
  const ListenerCandidate behind_loopback =
      with(candidate(18, "0.0.0.0", 7890), [](auto& c) { c.probe_address_taken = true; });

  const std::vector<ScoreCase> table = {
      {"SOCKS5 success of a known tool on 7890", known_7890, probed(true), 12.5, "candidate", {kSocks5, kKnown, kPort}},
      {"HTTP CONNECT answer text is the reason", generic_live, probed(false, "HTTP CONNECT / 407", true), 11,
       "candidate", {"HTTP CONNECT / 407", kGeneric, "1 live local client connection(s)"}},
      {"a known tool whose probes failed keeps its 4", with(known_7890, [](auto& c) { c.common_port = false; }),
       probed(false, "", true), 4, "candidate", {kKnown}},
      {"an explicit listener whose probes failed keeps its 5", explicit_9000, probed(false, "", true), 5, "candidate",
       {"explicit proxy policy references listener (WinINET, ENV:HTTP_PROXY)"}},
      {"a generic tool with a live client, not probed: exactly 4", generic_live, unprobed(true), 4, "candidate",
       {kGeneric, "1 live local client connection(s)", kBudget}},
      {"the same, probed without an answer", generic_live, probed(false), 3.25, "investigate",
       {kGeneric, "1 live local client connection(s)", kNegative}},
      {"an unknown process on 7890, probed without an answer", plain_7890, probed(false), -0.25, "inventory",
       {kPort, kNegative}},
      {"a browser without other signals", browser, unprobed(false), -2.5, "inventory", {kCommonApp, kSkipped}},
      {"remote sockets rank only", remote_only, unprobed(true), 0, "inventory",
       {"3 remote established socket(s), ranking only", kBudget}},
      {"a common application that speaks SOCKS5", exactly_two, probed(true), 10, "candidate",
       {kSocks5, kGeneric, "2 live local client connection(s)", kPort, kCommonApp}},
      {"exactly 2 without the probe", exactly_two, unprobed(true), 2, "investigate",
       {kGeneric, "2 live local client connection(s)", kPort, kCommonApp, kBudget}},
      {"a known tool is never also generic", known_also_generic, unprobed(true), 4.5, "candidate",
       {kKnown, kPort, kBudget}},
      {"a wildcard whose loopback probe address is another process's", behind_loopback, unprobed(true), 0.5,
       "inventory", {kPort, "active probe skipped, 127.0.0.1:7890 held by another process"}},
      {"the same as a common application: the common-app note", with(behind_loopback, [](auto& c) {
         c.common_app = true;
         c.common_port = false;
       }),
       unprobed(false), -2.5, "inventory", {kCommonApp, kSkipped}},
  };
  for (const ScoreCase& c : table) {
    SCOPED_TRACE(c.name);
    const ListenerAssessment a = score_listener_candidate(c.candidate, c.outcome);
    EXPECT_DOUBLE_EQ(a.score, c.score);
    EXPECT_EQ(a.level, c.level);
    EXPECT_EQ(a.candidate, a.level == std::string("candidate"));
    std::string joined;
    for (const std::string& r : c.reasons) joined += (joined.empty() ? "" : " + ") + r;
    EXPECT_EQ(a.reasons, joined);
    EXPECT_EQ(a.pid, c.candidate.pid);
    EXPECT_EQ(a.port, c.candidate.listener.local_port);
    EXPECT_EQ(a.host, c.candidate.listener.local_address);
    EXPECT_EQ(a.live_local_clients, c.candidate.live_local_clients);
    EXPECT_EQ(a.remote_established, c.candidate.remote_established);
    EXPECT_EQ(a.common_app, c.candidate.common_app);
  }
}

// IPv6 hosts are put in brackets so that the port can be told from the address; IPv4 hosts are
// not.
TEST(ScoreListenerCandidate, EndpointTextOfEachFamily) {
  EXPECT_EQ(score_listener_candidate(candidate(1, "0.0.0.0", 7890), {}).endpoint, "0.0.0.0:7890");
  EXPECT_EQ(score_listener_candidate(candidate(1, "::", 7890), {}).endpoint, "[::]:7890");
  EXPECT_EQ(score_listener_candidate(candidate(1, "::1", 1080), {}).endpoint, "[::1]:1080");
}

// The lower bounds 4 and 2 are inclusive. 3.999 would show as 4.00 with two decimals, so rounding
// before choosing the level would wrongly promote it.
TEST(ListenerLevel, ChosenOnTheUnroundedScore) {
  EXPECT_STREQ(listener_level(4), "candidate");
  EXPECT_STREQ(listener_level(3.999), "investigate");
  EXPECT_STREQ(listener_level(2), "investigate");
  EXPECT_STREQ(listener_level(1.999), "inventory");
  EXPECT_STREQ(listener_level(-2.5), "inventory");
}

TEST(ScoreListenerCandidates, ScoringOrderIsPidThenPortAndCandidatesAreASubList) {
  // Priority order as the ranking left it: pid 30 port 7890 first, then the
  // two listeners of pid 5 on one port (kept in that order), then pid 5's
  // lower port.
  ListenerCandidate a = with(candidate(30, "127.0.0.1", 7890), [](auto& c) { c.known_tool = true; });
  // This listener and the next share pid and port and differ only in address, so they check that
  // the sort is stable and that the probe key takes the address into account.
  ListenerCandidate b = candidate(5, "127.0.0.1", 9000);
  ListenerCandidate c = candidate(5, "::1", 9000);
  ListenerCandidate d = candidate(5, "127.0.0.1", 8000);
  ListenerProbeOutcomes outcomes;
  // Only b gets an outcome. If the key ignored the address, c would inherit the SOCKS5 success and
  // there would be three candidates.
  outcomes[candidate_probe_key(b)] = probed(true);
  const ListenerScoring scoring = score_listener_candidates({a, b, c, d}, outcomes);
  ASSERT_EQ(scoring.assessments.size(), 4u);
  EXPECT_EQ(scoring.assessments[0].endpoint, "127.0.0.1:8000");
  EXPECT_EQ(scoring.assessments[1].endpoint, "127.0.0.1:9000");
  EXPECT_EQ(scoring.assessments[2].endpoint, "[::1]:9000");
  EXPECT_EQ(scoring.assessments[3].endpoint, "127.0.0.1:7890");
  // A candidate without an outcome counts as unprobed and not eligible.
  EXPECT_EQ(scoring.assessments[0].reasons, kSkipped);
  // b scores 8 through SOCKS5 and a scores 4.5 as a known tool on 7890. The other two stay below
  // 4, and the sub-list keeps the scoring order.
  ASSERT_EQ(scoring.candidates.size(), 2u);
  EXPECT_EQ(scoring.candidates[0], scoring.assessments[1]);
  EXPECT_EQ(scoring.candidates[1], scoring.assessments[3]);
  // One roll-up per process: the three listeners of pid 5 share the first, and pid 30 follows as
  // in the sorted assessments.
  ASSERT_EQ(scoring.rollups.size(), 2u);
  EXPECT_EQ(scoring.rollups[0].pid, 5u);
  EXPECT_EQ(scoring.rollups[1].pid, 30u);
}

// Builds an already scored listener, so the roll-up is tested independently of the score table.
// The candidate flag is derived from the level, which keeps the two consistent.
ListenerAssessment assessed(std::uint32_t pid, std::uint16_t port, const char* level, double score,
                            std::string reasons) {
  ListenerAssessment a;
  a.pid = pid;
  a.port = port;
  a.name = "core" + std::to_string(pid);
  a.level = level;
  a.candidate = a.level == "candidate";
  a.score = score;
  a.reasons = std::move(reasons);
  return a;
}

// A process takes the highest level among its listeners and the maximum of each number separately.
// Its evidence is the distinct reason texts in byte order, limited to three and joined with a bar.
TEST(RollUpListeners, LevelsCountsMaximaAndEvidence) {
  std::vector<ListenerAssessment> all = {
      assessed(10, 1, "inventory", -0.25, "b reason"),
      assessed(10, 2, "investigate", 3.25, "a reason"),
      assessed(10, 3, "inventory", 0, "b reason"),
      assessed(20, 1, "inventory", 0, "e"),
      assessed(20, 2, "candidate", 12.5, "SOCKS5 negotiation + d"),
      assessed(20, 3, "candidate", 7, "HTTP CONNECT / 407"),
      assessed(20, 4, "inventory", 1, "c"),
      assessed(20, 5, "inventory", 0.5, "B"),
      assessed(7, 1, "inventory", -2.5, ""),
  };
  // The values are spread over different listeners of the same process, so copying the numbers of
  // the best-scoring listener would not pass. Indexes 0 to 2 belong to pid 10 and 3 to 7 to pid
  // 20.
  all[1].live_local_clients = 2;
  all[2].remote_established = 9;
  all[0].common_app = true;
  all[6].live_local_clients = 5;
  all[3].remote_established = 1;

  const std::vector<ProcessRollup> rollups = roll_up_listeners(all);
  ASSERT_EQ(rollups.size(), 3u);
  const ProcessRollup& p10 = rollups[0];
  EXPECT_EQ(p10.pid, 10u);
  EXPECT_EQ(p10.name, "core10");
  EXPECT_EQ(p10.level, "investigate");
  EXPECT_EQ(p10.candidate_count, 0u);
  EXPECT_EQ(p10.listener_count, 3u);
  EXPECT_EQ(p10.protocol_count, 0u);
  EXPECT_DOUBLE_EQ(p10.max_score, 3.25);
  EXPECT_EQ(p10.max_live_local, 2u);
  EXPECT_EQ(p10.max_remote_established, 9u);
  // One listener flagged as a common application is enough to flag the process.
  EXPECT_TRUE(p10.common_app);
  EXPECT_EQ(p10.evidence, "a reason | b reason");  // the repeated text once

  const ProcessRollup& p20 = rollups[1];
  EXPECT_EQ(p20.level, "candidate");
  EXPECT_EQ(p20.listener_count, 5u);
  EXPECT_EQ(p20.candidate_count, 2u);
  // Counts listeners with protocol text in their reasons: one through SOCKS5, one through HTTP
  // CONNECT.
  EXPECT_EQ(p20.protocol_count, 2u);
  EXPECT_DOUBLE_EQ(p20.max_score, 12.5);
  EXPECT_EQ(p20.max_live_local, 5u);
  EXPECT_EQ(p20.max_remote_established, 1u);
  EXPECT_FALSE(p20.common_app);
  // Byte order: upper case before "HTTP…" before "S…" before lower case.
  EXPECT_EQ(p20.evidence, "B | HTTP CONNECT / 407 | SOCKS5 negotiation + d");

  const ProcessRollup& p7 = rollups[2];
  EXPECT_EQ(p7.pid, 7u);  // groups in order of first appearance
  EXPECT_EQ(p7.level, "inventory");
  // The maximum must start from the first listener's score. Starting from 0 would hide that this
  // process has only a negative one.
  EXPECT_DOUBLE_EQ(p7.max_score, -2.5);
  // An empty reason text adds nothing, not even a separator.
  EXPECT_EQ(p7.evidence, "");

  // Only processes that reach the candidate level remain: pid 10 stops at investigate and pid 7 at
  // inventory. The surviving roll-up is passed on unchanged.
  const std::vector<ProcessRollup> candidates = candidate_rollups(rollups);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0], p20);
}

TEST(RollUpListeners, NothingToRollUp) { EXPECT_TRUE(roll_up_listeners({}).empty()); }

}  // namespace
}  // namespace qv
