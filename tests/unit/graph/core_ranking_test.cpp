/*
 * Checks how proxy cores are ranked as likely owners of a network adapter. Each case fills a Facts
 * with one adapter on interface 9 and a list of cores, calls rank_proxy_cores_by_adapter and
 * compares core index, confidence and evidence text. The scores themselves are not visible here;
 * they show through which cores come back and how sure the match is. Cores within ten points of
 * the best come back together, and sharing the place lowers the confidence unless the match is one
 * of identity.
 */
#include "graph/core_ranking.h"

#include <gtest/gtest.h>

#include "graph_fixture.h"

namespace qv {
namespace {

// A core whose score is made of the given parts.
CoreInfo core(std::string name, bool api_ok, std::string protocol_reasons = "", bool any_assessment = false,
              bool listens = false) {
  CoreInfo c;
  c.name = std::move(name);
  c.image_path = "C:\\Apps\\" + c.name + ".exe";
  c.api_ok = api_ok;
  // Either argument adds an assessment. Without protocol reasons it says "port open": core x then
  // totals 25 and yields the plain evidence at 0.45, while "HTTP CONNECT 200" yields the protocol
  // evidence at 0.72.
  if (!protocol_reasons.empty() || any_assessment) {
    ListenerAssessment a;
    a.reasons = protocol_reasons.empty() ? "port open" : protocol_reasons;
    c.assessments.push_back(a);
  }
  // A default entry is enough, since a listener just has to exist to earn its 5 points.
  if (listens) c.process.listeners.push_back(TcpSocketEntry{});
  return c;
}

struct Expected {
  std::size_t core_index;
  double confidence;
  std::string evidence;
};

TEST(CoreRanking, ScoringTable) {
  const std::string identity = "adapter/process identity match";
  const std::string protocol = "local proxy protocol listener owner; TUN ownership not exposed by Windows";
  const std::string api = "unique active proxy core/API candidate";
  const std::string plain = "proxy-core candidate; TUN owner not exposed by Windows";
  struct Case {
    std::string adapter_description;
    std::vector<CoreInfo> cores;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases{
      // 125 (tool 100 + pattern 20 + listener 5) and 120 (tool 100 +
      // pattern 20): two identity matches of 0.9.
      {"Mihomo Clash Tunnel",
       {core("mihomo", false, "", false, true), core("clash", false, "", false, false)},
       {{0, 0.9, identity}, {1, 0.9, identity}}},
      // 55 and 50 within 10: two of 0.35.
      {"Wintun", {core("mihomo", true, "", false, true), core("clash", true)}, {{0, 0.35, api}, {1, 0.35, api}}},
      // 55 and 25: one of 0.72.
      {"Wintun", {core("mihomo", true, "", false, true), core("gost", false, "", false, true)}, {{0, 0.72, api}}},
      // 55 and 45, exactly ten apart: both taken.
      {"Wintun", {core("mihomo", true, "", false, true), core("clash", false, "", true)},
       {{0, 0.35, api}, {1, 0.35, plain}}},
      // A single 30 is above 29: 0.72.
      {"Wintun", {core("x", true)}, {{0, 0.72, api}}},
      // A single 25: 0.45.
      {"Wintun", {core("x", false, "", true)}, {{0, 0.45, plain}}},
      // Nothing scores: no match.
      {"Wintun", {core("x", false)}, {}},
      {"Wintun", {}, {}},
      // 125 without a shared tool name is not an identity match.
      {"Wintun", {core("mihomo", true, "SOCKS5 handshake", false, true)}, {{0, 0.72, protocol}}},
      // A tool name only in the adapter gives nothing.
      {"sing-box tun", {core("x", false, "HTTP CONNECT 200")}, {{0, 0.72, protocol}}},
  };
  for (const Case& c : cases) {
    Facts facts;
    Adapter adapter = test::make_adapter("TUN", 9);
    adapter.description = c.adapter_description;
    facts.adapters = {adapter};
    facts.core_infos = c.cores;
    const std::vector<CoreMatch> matches = rank_proxy_cores_by_adapter(facts, 9);
    // Whole lists are compared, so a lost core, an extra one or a changed order fails, and the
    // confidences must be equal exactly.
    std::vector<std::tuple<std::size_t, double, std::string>> got, want;
    for (const CoreMatch& m : matches) {
      got.emplace_back(m.core_index, m.confidence, m.evidence);
      EXPECT_EQ(m.route_label, "");
    }
    for (const Expected& e : c.expected) want.emplace_back(e.core_index, e.confidence, e.evidence);
    EXPECT_EQ(got, want) << c.adapter_description << " with " << c.cores.size() << " cores";
  }
}

TEST(CoreRanking, AtMostThreeWithinTenOfTheBest) {
  Facts facts;
  facts.adapters = {test::make_adapter("TUN", 9)};
  // Scores 30, 55, 55, 55, 20: the three 55s in list order.
  facts.core_infos = {core("x", true, "", false, false), core("mihomo", true, "", false, true),
                      core("clash", true, "", false, true), core("xray", true, "", false, true), core("gost", false)};
  // With a best of 55 the limit is 45, so 30 and 20 drop out. The indices are positions in
  // core_infos, not ranks, which is why the first match is 1.
  const std::vector<CoreMatch> matches = rank_proxy_cores_by_adapter(facts, 9);
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0].core_index, 1u);
  EXPECT_EQ(matches[1].core_index, 2u);
  EXPECT_EQ(matches[2].core_index, 3u);
  for (const CoreMatch& m : matches) EXPECT_EQ(m.confidence, 0.35);
}

}  // namespace
}  // namespace qv
