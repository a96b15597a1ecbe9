/*
 * Checks how separate signs of traffic interception are added into a score and mapped to a level,
 * a confidence and a list of reasons. score_interception is tested first on signals given
 * directly. compute_interception is then tested on a Facts record, where it picks out the protocol
 * listeners, builds the pid lists and writes the verdict back into the same record. The expected
 * reasons are compared as exact text and in a fixed order.
 */
#include "facts/interception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facts/collector_stages.h"
#include "facts/facts.h"

namespace qv {
namespace {

// Declared in the order in which the reasons are listed. The first two exclude each other because
// an assessment has one role, and the candidates text stands in for the protocol text when no
// owner showed protocol evidence.
const char* const kSuspected = "selected default-route adapter is tunnel-like but not conclusively identified";
const char* const kIdentified = "selected default-route adapter is an identified tunnel";
const char* const kProtocol =
    "proxy protocol detected on local listener owner process(es), endpoint multiplicity collapsed";
const char* const kCandidates = "proxy/tunnel-like local listener owner process(es)";
const char* const kDriver = "running VPN/TUN/redirect/filter driver or service identity";
const char* const kMismatch = "active TCP socket source interface disagrees with Find-NetRoute";
const char* const kFakeIp = "selected adapter exposes fake-IP style address/DNS";

AdapterAssessment egress_role(std::string role, std::string fake_addresses = "", std::string fake_dns = "") {
  AdapterAssessment a;
  a.role = std::move(role);
  a.fake_ip_addresses = std::move(fake_addresses);
  a.fake_ip_dns = std::move(fake_dns);
  return a;
}

// A suspected tunnel adds 4, protocol owners add 3 plus their number up to 6, a driver or service
// hit 3, a route mismatch 5 and a fake-IP sign 3. Below 4 the level is NONE, from 4 POSSIBLE and
// from 8 LIKELY. An identified tunnel adds nothing but forces VISIBLE-TUNNEL with confidence 1.0.
TEST(ScoreInterception, SignalsWeightsLevelsAndReasons) {
  // The signals hold a pointer to the assessment, so these locals must outlive the table that
  // refers to them.
  const AdapterAssessment suspected = egress_role("SuspectedTunnel");
  const AdapterAssessment tunnel = egress_role("Tunnel");
  const AdapterAssessment tunnel_fake = egress_role("Tunnel", "198.18.0.1");
  const AdapterAssessment carrier = egress_role("Carrier");
  const AdapterAssessment carrier_fake_dns = egress_role("Carrier", "", "198.18.0.2");
  const AdapterAssessment lower_case = egress_role("tunnel");
  struct Case {
    const char* name;
    // Filled by position: egress assessment, protocol owners, candidate owners, driver or service
    // hit, route mismatch. Members left out keep their defaults, so each row names only what it
    // needs.
    InterceptionSignals signals;
    double score;
    const char* level;
    double confidence;
    std::vector<std::string> reasons;
  };
  // Three owners and a mismatch give 3 + 3 + 5 = 11. Seven owners stop at 6, so many listeners
  // alone cannot reach LIKELY. The rows with 3, 4, 7 and 8 pin both sides of each threshold.
  const std::vector<Case> table = {
      {"nothing at all", {}, 0, "NONE", 0.2, {}},
      {"suspected tunnel alone", {&suspected}, 4, "POSSIBLE", 0.58, {kSuspected}},
      {"identified tunnel with E = 0", {&tunnel}, 0, "VISIBLE-TUNNEL", 1.0, {kIdentified}},
      {"identified tunnel with a fake-IP address", {&tunnel_fake}, 3, "VISIBLE-TUNNEL", 1.0, {kIdentified, kFakeIp}},
      {"a carrier egress adds nothing", {&carrier}, 0, "NONE", 0.2, {}},
      {"roles compare case-sensitively", {&lower_case}, 0, "NONE", 0.2, {}},
      {"fake-IP DNS alone: E = 3 is NONE", {&carrier_fake_dns}, 3, "NONE", 0.2, {kFakeIp}},
      {"one protocol owner", {nullptr, 1, 1}, 4, "POSSIBLE", 0.58, {kProtocol}},
      {"two protocol owners", {nullptr, 2, 2}, 5, "POSSIBLE", 0.58, {kProtocol}},
      {"three protocol owners", {nullptr, 3, 3}, 6, "POSSIBLE", 0.58, {kProtocol}},
      {"seven protocol owners stay at 6", {nullptr, 7, 9}, 6, "POSSIBLE", 0.58, {kProtocol}},
      {"candidates without protocol evidence", {nullptr, 0, 2}, 2, "NONE", 0.2, {kCandidates}},
      {"driver or service hit", {nullptr, 0, 0, true}, 3, "NONE", 0.2, {kDriver}},
      {"route-source mismatch", {nullptr, 0, 0, false, true}, 5, "POSSIBLE", 0.58, {kMismatch}},
      {"E = 8 is LIKELY", {nullptr, 0, 0, true, true}, 8, "LIKELY", 0.86, {kDriver, kMismatch}},
      {"E = 7 is POSSIBLE", {nullptr, 1, 1, true}, 7, "POSSIBLE", 0.58, {kProtocol, kDriver}},
      {"three owners and a mismatch", {nullptr, 3, 3, false, true}, 11, "LIKELY", 0.86, {kProtocol, kMismatch}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    const InterceptionVerdict v = score_interception(c.signals);
    EXPECT_DOUBLE_EQ(v.score, c.score);
    EXPECT_EQ(v.level, c.level);
    EXPECT_DOUBLE_EQ(v.confidence, c.confidence);
    EXPECT_EQ(v.reasons, c.reasons);
  }
}

TEST(ScoreInterception, TheLargestScoreListsReasonsInRowOrder) {
  const AdapterAssessment suspected = egress_role("SuspectedTunnel", "198.18.0.1", "198.18.0.2");
  // 4 + 6 + 3 + 5 + 3 = 21. The fake-IP sign counts once although both address and DNS are set,
  // and five owners are held at 6.
  const InterceptionVerdict v = score_interception({&suspected, 5, 6, true, true});
  EXPECT_DOUBLE_EQ(v.score, 21);
  EXPECT_EQ(v.level, "LIKELY");
  EXPECT_EQ(v.reasons, (std::vector<std::string>{kSuspected, kProtocol, kDriver, kMismatch, kFakeIp}));
}

ListenerAssessment listener(std::uint32_t pid, std::uint16_t port, std::string reasons) {
  ListenerAssessment l;
  l.pid = pid;
  l.port = port;
  l.endpoint = "127.0.0.1:" + std::to_string(port);
  l.level = "candidate";
  l.candidate = true;
  l.reasons = std::move(reasons);
  return l;
}

// A listener counts as protocol evidence by the text of its reasons, and that match is
// case-sensitive: pid 77 mentions both protocols in lower case and stays a plain candidate.
TEST(ComputeInterception, ProtocolListenersAndPidLists) {
  Facts facts;
  facts.candidate_listeners = {
      listener(900, 7890, "SOCKS5 no-auth greeting accepted + loopback"),
      listener(412, 1080, "local listener"),
      listener(900, 7891, "HTTP CONNECT 200 + loopback"),
      listener(77, 8080, "socks5 lower case + http connect lower case"),
      listener(412, 1081, "HTTP CONNECT 200"),
  };
  compute_interception(facts);
  // The filter keeps the input order, so port 1081 stays last although its pid is the smallest.
  ASSERT_EQ(facts.protocol_listeners.size(), 3u);
  EXPECT_EQ(facts.protocol_listeners[0].port, 7890);
  EXPECT_EQ(facts.protocol_listeners[1].port, 7891);
  EXPECT_EQ(facts.protocol_listeners[2].port, 1081);
  // The pid lists are sorted and free of duplicates, unlike the listener list. The score uses
  // these owners: counting the three listeners instead would give 6, not 5.
  EXPECT_EQ(facts.protocol_listener_pids, (std::vector<std::uint32_t>{412, 900}));
  EXPECT_EQ(facts.candidate_listener_pids, (std::vector<std::uint32_t>{77, 412, 900}));
  // Two owners: 2 + 3 = 5.
  EXPECT_DOUBLE_EQ(facts.interception.score, 5);
  EXPECT_EQ(facts.interception.level, "POSSIBLE");
  EXPECT_EQ(facts.interception.reasons, (std::vector<std::string>{kProtocol}));
}

TEST(ComputeInterception, ReadsTheEgressAssessmentHitsAndRouteSource) {
  Facts facts;
  facts.egress.assessment = egress_role("Tunnel", "198.18.0.1");
  // A default entry is enough, since it is the presence of a hit that counts.
  facts.service_hits.push_back(ServiceEntry{});
  facts.route_source.mismatch = true;
  compute_interception(facts);
  EXPECT_EQ(facts.interception.level, "VISIBLE-TUNNEL");
  EXPECT_DOUBLE_EQ(facts.interception.confidence, 1.0);
  // The identified tunnel adds 0, the service hit 3, the mismatch 5 and the fake-IP address 3,
  // which makes 11. The role still decides the level, which would otherwise be LIKELY.
  EXPECT_DOUBLE_EQ(facts.interception.score, 11);
  EXPECT_EQ(facts.interception.reasons, (std::vector<std::string>{kIdentified, kDriver, kMismatch, kFakeIp}));

  Facts empty;
  compute_interception(empty);
  // Empty facts must give exactly the default-constructed verdict, so a change to the lowest level
  // or its confidence has to be made in those defaults as well.
  EXPECT_EQ(empty.interception, InterceptionVerdict{});
  EXPECT_TRUE(empty.protocol_listeners.empty());
  EXPECT_TRUE(empty.candidate_listener_pids.empty());
}

}  // namespace
}  // namespace qv
