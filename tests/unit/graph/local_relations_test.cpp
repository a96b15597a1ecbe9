/*
 * Checks which other local processes a given process hands its traffic to. The tests fill a Facts
 * snapshot by hand, and relations_of indexes it and asks for the relations of one pid. Two sources
 * feed the answer: the process's own TCP sockets, matched with the opposite end or with a
 * listener, and the outbounds configured for a proxy core. The socket cases run from a table,
 * while the configured ones share a fixture. The last test joins both sources on one endpoint and
 * expects a single merged relation.
 */
#include "graph/local_relations.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "graph_fixture.h"

namespace qv {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of LocalRelation. Inside the unnamed namespace below it would not be found, and a failed
// comparison would lose this readable form.
inline void PrintTo(const LocalRelation& r, std::ostream* os) {
  *os << "{" << r.endpoint << ", " << r.outbound_name << ", " << r.outbound_type << ", " << r.evidence << ", "
      << r.chains << ", " << r.confidence << ", " << r.target_pid << "}";
}

namespace {

// These texts are compared with the evidence of the relations, so a change of wording in the code
// under test has to be repeated here. Each goes with one confidence in this file: 1.0 for the
// peer, 0.96 for the fallback and 0.72 for the configuration.
constexpr std::string_view kPeer = "live local TCP + reverse peer owner";
constexpr std::string_view kFallback = "live local TCP + listener owner fallback";
constexpr std::string_view kConfig = "runtime-config local endpoint + listener owner";

// The parameters read like a connection, local end and then remote end, whereas the entry wants
// both addresses first and both ports last. Going through this helper keeps the two ports from
// being swapped by accident.
TcpSocketEntry established(std::string local, std::uint16_t local_port, std::string remote, std::uint16_t remote_port,
                           std::uint32_t pid) {
  return TcpSocketEntry{std::move(local), std::move(remote), kTcpStateEstablished, pid, local_port, remote_port};
}

TcpSocketEntry listening(std::string address, std::uint16_t port, std::uint32_t pid) {
  return TcpSocketEntry{std::move(address), "0.0.0.0", kTcpStateListen, pid, port, 0};
}

// Name, type and chains default to empty because a relation found through sockets alone carries
// none of them. Only relations that involve a configured outbound pass these arguments.
LocalRelation relation(std::string endpoint, std::string_view evidence, double confidence, std::uint32_t target,
                       std::string name = "", std::string type = "", std::string chains = "") {
  return LocalRelation{std::move(endpoint), std::move(name), std::move(type), std::string(evidence),
                       std::move(chains), confidence,       target};
}

Facts host() {
  Facts facts;
  facts.local_addresses_normalized = {"192.168.1.23"};
  facts.local_addresses_raw = {"localhost", "desk-01"};
  return facts;
}

// The index is built anew from the facts on each call, so a test has to finish changing the facts
// before it calls this. An empty rule means that configured outbounds are not filtered by rule.
std::vector<LocalRelation> relations_of(const Facts& facts, std::uint32_t pid, std::string_view rule = "") {
  LocalRelationIndex index = index_local_relations(facts);
  return local_relations(facts, index, pid, rule);
}

TEST(LocalRelations, FoundThroughTheProcessesOwnSockets) {
  struct Case {
    std::string name;
    std::vector<TcpSocketEntry> sockets;
    std::vector<TcpSocketEntry> listeners;
    std::uint32_t pid;
    std::vector<LocalRelation> expected;
  };
  // Process 500 connects from port 50000 to 7890, which 4200 serves.
  const TcpSocketEntry out = established("127.0.0.1", 50000, "127.0.0.1", 7890, 500);
  // This is the same connection seen from the server: both addresses and both ports trade places.
  // The peer is found by that mirrored match, so 50000 to 7890 is answered by the entry 7890 to
  // 50000, whose pid 4200 becomes the target.
  const TcpSocketEntry back = established("127.0.0.1", 7890, "127.0.0.1", 50000, 4200);
  // The mirrored end wins when it has exactly one nonzero owner. Repeating the entry of 4200
  // changes nothing, but adding 4300 makes the owner ambiguous, and pid 0 counts as no owner. In
  // both of those cases the listener on the remote port decides, at 0.96 instead of 1.0. If that
  // listener has pid 0 too, or belongs to the asking process itself, no relation is left.
  const std::vector<Case> cases{
      {"the owner of the other end", {out, back}, {listening("127.0.0.1", 7890, 4200)}, 500,
       {relation("127.0.0.1:7890", kPeer, 1.0, 4200)}},
      {"two ends of one owner", {out, back, back}, {}, 500, {relation("127.0.0.1:7890", kPeer, 1.0, 4200)}},
      {"ends of two owners: the listener decides",
       {out, back, established("127.0.0.1", 7890, "127.0.0.1", 50000, 4300)},
       {listening("0.0.0.0", 7890, 4200)},
       500,
       {relation("127.0.0.1:7890", kFallback, 0.96, 4200)}},
      {"an end owned by process 0: the listener decides",
       {out, established("127.0.0.1", 7890, "127.0.0.1", 50000, 0)},
       {listening("127.0.0.1", 7890, 4200)},
       500,
       {relation("127.0.0.1:7890", kFallback, 0.96, 4200)}},
      {"no owner anywhere", {out, established("127.0.0.1", 7890, "127.0.0.1", 50000, 0)},
       {listening("127.0.0.1", 7890, 0)}, 500, {}},
      {"the process's own listener", {established("127.0.0.1", 50001, "127.0.0.1", 9000, 500)},
       {listening("127.0.0.1", 9000, 500)}, 500, {}},
      {"an end that is not established", {out, TcpSocketEntry{"127.0.0.1", "127.0.0.1", 4, 4200, 7890, 50000}}, {},
       500, {}},
      // The server's side of the same connection: accepted, so the client
      // is not its successor.
      {"an accepted socket", {out, back}, {listening("127.0.0.1", 7890, 4200)}, 4200, {}},
      {"an accepted socket on a wildcard listener", {out, back}, {listening("::", 7890, 4200)}, 4200, {}},
      {"one relation per target and endpoint",
       {out, back, established("127.0.0.1", 50002, "127.0.0.1", 7890, 500)},
       {listening("127.0.0.1", 7890, 4200)},
       500,
       {relation("127.0.0.1:7890", kPeer, 1.0, 4200)}},
      {"the host's own address counts as local",
       {established("192.168.1.23", 50003, "192.168.1.23", 8080, 500)},
       {listening("0.0.0.0", 8080, 4300)},
       500,
       {relation("192.168.1.23:8080", kFallback, 0.96, 4300)}},
      {"a remote peer is no relation", {established("192.168.1.23", 50004, "93.184.216.34", 443, 500)},
       {listening("93.184.216.34", 443, 4200)}, 500, {}},
      {"sorted by target, then endpoint",
       {established("127.0.0.1", 50010, "127.0.0.1", 9001, 500), established("127.0.0.1", 50011, "127.0.0.1", 7890, 500),
        established("127.0.0.1", 50012, "127.0.0.1", 1080, 500)},
       {listening("127.0.0.1", 9001, 4300), listening("127.0.0.1", 7890, 4200), listening("127.0.0.1", 1080, 4300)},
       500,
       {relation("127.0.0.1:7890", kFallback, 0.96, 4200), relation("127.0.0.1:1080", kFallback, 0.96, 4300),
        relation("127.0.0.1:9001", kFallback, 0.96, 4300)}},
  };
  for (const Case& c : cases) {
    Facts facts = host();
    facts.tcp_connections = c.sockets;
    facts.tcp_listeners = c.listeners;
    // The name is printed on a mismatch, since the line number is the same for all cases. EXPECT
    // lets the remaining cases run after one has failed.
    EXPECT_EQ(relations_of(facts, c.pid), c.expected) << c.name;
  }
}

// Exceptions are switched off in the parser, so malformed text yields a discarded value, which is
// reported here together with the text. The check is not fatal, because a function that returns a
// value cannot use ASSERT.
nlohmann::json connection(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(value.is_discarded()) << text;
  return value;
}

struct ConfigRelationsTest : ::testing::Test {
  Facts facts = host();

  // Core 4100 with the outbound "upstream" served by 4200 on 1080 and an
  // unnamed one served by 4300 on 1081.
  void SetUp() override {
    CoreInfo core;
    core.name = "mihomo";
    core.pid = 4100;
    core.proxies = {ConfiguredProxy{"upstream", "socks5", "127.0.0.1", 1080},
                    ConfiguredProxy{"", "http", "localhost", 1081},
                    // Not another process's listener: nothing.
                    ConfiguredProxy{"self", "http", "127.0.0.1", 7890},
                    ConfiguredProxy{"nobody", "http", "127.0.0.1", 1082},
                    ConfiguredProxy{"remote", "ss", "203.0.113.9", 8388}};
    // A label is built as rule, optional payload after a colon, and the chain joined by slashes.
    // For "upstream" the first two connections give one label, the "other" chain gives none, and
    // DOMAIN and US bring the count to three. JP would be the fourth and is left out.
    core.connections = {
        connection(R"({"rule":"MATCH","chains":["upstream"]})"),
        connection(R"({"rule":"MATCH","chains":["upstream"]})"),  // the same label once
        connection(R"({"rule":"DOMAIN","rulePayload":"a.example","chains":["group","upstream"]})"),
        connection(R"({"chains":["other"]})"),
        connection(R"({"rule":"GEOIP","rulePayload":"US","chains":["upstream"]})"),
        connection(R"({"rule":"GEOIP","rulePayload":"JP","chains":["upstream"]})"),  // fourth label: cut
        connection(R"({"rule":"MATCH","chains":"upstream"})"),                    // not an array
    };
    facts.core_infos = {core};
    facts.tcp_listeners = {listening("127.0.0.1", 1080, 4200), listening("127.0.0.1", 1081, 4300),
                           listening("127.0.0.1", 7890, 4100), listening("127.0.0.1", 1082, 0),
                           listening("0.0.0.0", 8388, 4400)};
  }
};

constexpr std::string_view kUpstreamChains = "MATCH -> upstream | DOMAIN:a.example -> group / upstream | GEOIP:US -> upstream";

TEST_F(ConfigRelationsTest, OutboundsServedByLocalListeners) {
  // The unnamed outbound keeps the host as configured, "localhost:1081", although its listener is
  // bound to 127.0.0.1. With no name to look for in the chains, its chains text stays empty.
  EXPECT_EQ(relations_of(facts, 4100),
            (std::vector<LocalRelation>{
                relation("127.0.0.1:1080", kConfig, 0.72, 4200, "upstream", "socks5", std::string(kUpstreamChains)),
                relation("localhost:1081", kConfig, 0.72, 4300, "", "http"),
            }));
  // A rule admits the outbounds it names and the unnamed ones.
  EXPECT_EQ(relations_of(facts, 4100, "MATCH -> other"),
            (std::vector<LocalRelation>{relation("localhost:1081", kConfig, 0.72, 4300, "", "http")}));
  // Two relations are expected: "upstream" because the rule names it, and the unnamed outbound
  // because the filter lets it through.
  EXPECT_EQ(relations_of(facts, 4100, "MATCH -> upstream").size(), 2u);
  // A process that is no core has no configured outbounds.
  EXPECT_EQ(relations_of(facts, 4200), (std::vector<LocalRelation>{}));
}

TEST_F(ConfigRelationsTest, ASocketRelationTakesTheOutboundsNameAndKeepsItsConfidence) {
  facts.tcp_connections = {established("127.0.0.1", 50000, "127.0.0.1", 1080, 4100),
                           established("127.0.0.1", 1080, "127.0.0.1", 50000, 4200)};
  // Also under a rule that does not name it: the socket relation is there.
  for (std::string_view rule : {"", "MATCH -> other"}) {
    // Under the second rule the configured outbound alone would be filtered out, as the previous
    // test shows. The socket relation still picks up its name, type and chains.
    const std::vector<LocalRelation> relations = relations_of(facts, 4100, rule);
    ASSERT_FALSE(relations.empty()) << rule;
    // The merged relation comes first because target 4200 sorts before 4300. It keeps the socket's
    // confidence of 1.0 rather than falling to 0.72, and the evidence gains a suffix that records
    // the second source.
    EXPECT_EQ(relations.front(), relation("127.0.0.1:1080", std::string(kPeer) + " + runtime-config hint", 1.0, 4200,
                                          "upstream", "socks5", std::string(kUpstreamChains)))
        << rule;
  }
}

}  // namespace
}  // namespace qv
