/*
 * Checks the egress chain of the report: build_chain_blocks turns Facts and a GraphContext into
 * blocks, hash_chain_blocks numbers and links them, and render_chain_markup writes the HTML. Most
 * tests reset the fake system, take a host fixture, bend a few facts, and compare titles, reduced
 * rows and statuses. Gateway echoes come from context.ping_cache or, on a miss, from
 * fake::state().pings, and ping_log shows which were really sent. So the reset has to come before
 * any scripted reply, and the cache has to be filled before the blocks are built. A status is
 * "OK", "FAIL" or empty, where empty means that nothing was proved either way.
 */
#include "report/block_chain.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/unit/report/report_fixtures.h"

namespace qv {
namespace {

std::vector<std::string> titles(const std::vector<HashedBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.title);
  return out;
}

// Strips the markup from the rows so that the expectations read as plain "key value" text; the
// exact HTML is compared in MarkupOfTheChain.
std::vector<std::string> reduced_rows(const HashedBlock& block) {
  std::vector<std::string> out;
  for (const auto& row : block.rows) out.push_back(reduce_row_text(row));
  return out;
}

TEST(BlockChain, PlainEgressGivesFourLinkedBlocksWithTheGatewayFromTheCache) {
  fake::reset();
  const Facts facts = test::plain_host();
  GraphContext context(facts);
  // Has to be in place before the build: the expectation of an empty ping_log at the end rests on
  // this entry.
  context.ping_cache["192.168.1.1"] = PingCacheEntry{3, true};

  const auto blocks = hash_chain_blocks(build_chain_blocks(facts, context), facts.egress.adapter_name);

  EXPECT_EQ(titles(blocks),
            (std::vector<std::string>{"Applications", "Physical NIC", "LAN Gateway", "Internet / ISP"}));
  // Fixed digests, so a change to any hashed text shows up here. The first one is the same in the
  // tunnel test, because the Applications block does not depend on the host. Each later digest
  // also covers the one before it, so a changed NIC row alters the last three.
  const char* hashes[] = {"7df769fc90d7f8bf3129929a072c47d00962facf9cd0b24ddd3ec044d8eb7af0",
                          "62c70f29b7bd3a2640bd6aa23d50ac74c1adfd6f5f187f5b6692f1d0488d2c80",
                          "62d0512fdf699ae304d1bd1eb638a9cea027978d2e40a4451f187d271d5e34ef",
                          "0ff82d63db6fcf04bf64441d3db9ae61cc5452d419dcdfdd7fe138c615f9f047"};
  // Stops the test on a wrong count, since the lines below index up to blocks[3].
  ASSERT_EQ(blocks.size(), 4u);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].height, i);
    EXPECT_EQ(blocks[i].hash, hashes[i]) << blocks[i].title;
    // The first block has no predecessor and carries 64 zeros; block 2, for example, carries
    // hashes[1].
    EXPECT_EQ(blocks[i].prev, i == 0 ? std::string(64, '0') : std::string(hashes[i - 1]));
    // The adapter name passed to hash_chain_blocks marks nothing on a plain host; on a tunnel host
    // the same argument marks the TUN block.
    EXPECT_FALSE(blocks[i].selected);
  }
  EXPECT_EQ(reduced_rows(blocks[1]),
            (std::vector<std::string>{"adapter Ethernet", "ifIndex 7", "IPv4 192.168.1.20", "gateway 192.168.1.1"}));
  EXPECT_EQ(blocks[1].status, "OK");
  EXPECT_EQ(reduced_rows(blocks[2]), (std::vector<std::string>{"address 192.168.1.1", "ping reachable"}));
  EXPECT_EQ(blocks[2].status, "OK");
  EXPECT_EQ(reduced_rows(blocks[3]),
            (std::vector<std::string>{"probe 223.5.5.5", "egress Ethernet", "src 192.168.1.20"}));
  EXPECT_EQ(blocks[3].status, "OK");
  EXPECT_TRUE(fake::state().ping_log.empty()) << "the cached gateway is not pinged again";
}

TEST(BlockChain, TunnelEgressGivesSixBlocksAndPingsAMissedGatewayOnce) {
  fake::reset();
  // The image of PID 200 is where the "path" row of the core's block comes from; the next test
  // leaves it out and loses just that row.
  fake::state().process_images[200] = ProcessEntry{"mihomo.exe", "C:\\Apps\\mihomo.exe", "", 200};
  const Facts facts = test::tunnel_host();
  GraphContext context(facts);

  const auto blocks = hash_chain_blocks(build_chain_blocks(facts, context), facts.egress.adapter_name);

  EXPECT_EQ(titles(blocks), (std::vector<std::string>{"Applications", "Meta TUN", "mihomo.exe", "Physical NIC",
                                                      "LAN Gateway", "Internet / ISP"}));
  const char* hashes[] = {"7df769fc90d7f8bf3129929a072c47d00962facf9cd0b24ddd3ec044d8eb7af0",
                          "29adabb1453199559c275a251ada298b007bb9d35465edb4c1c0a32aa3e7790e",
                          "74760aea80876661b63c050eedb23b03799582b6a8b6859b7644dd84546095d5",
                          "fa321fbb4cb4ff32441ba30297c64349bb1efaff0cf53b9d36358cbefa5fc094",
                          "a49afcb38f2aaf4893095165abcbcc08cbd83e2631d438dce8e11135e4ed6fb8",
                          "79528d46ced1b56f9fbfa873e9e16814c7d3162b07b072c897276f46d3deb404"};
  ASSERT_EQ(blocks.size(), 6u);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].hash, hashes[i]) << blocks[i].title;
    // Only the TUN block, at index 1, is marked as the selected egress.
    EXPECT_EQ(blocks[i].selected, i == 1) << blocks[i].title;
  }
  EXPECT_EQ(reduced_rows(blocks[1]),
            (std::vector<std::string>{"IPv4 198.18.0.1/30", "IPv6 fdfe:dcba:9876::1", "ifIndex 20",
                                      "via 198.18.0.2", "DNS 198.18.0.2"}));
  EXPECT_EQ(blocks[1].sub, "selected default route (tunnel)");
  EXPECT_EQ(blocks[1].status, "") << "a route into the TUN proves nothing about what answers behind it";
  EXPECT_EQ(reduced_rows(blocks[2]),
            (std::vector<std::string>{"PID 200", "path C:\\Apps\\mihomo.exe", "listen :7890 :9090"}));
  EXPECT_EQ(blocks[2].status, "");
  EXPECT_EQ(reduced_rows(blocks[4]), (std::vector<std::string>{"address 192.168.1.1", "ping timeout"}));
  EXPECT_EQ(blocks[4].status, "FAIL");
  EXPECT_EQ(blocks[5].sub, "IPv4 reachability via Meta") << "the echo went into the TUN";
  EXPECT_EQ(blocks[5].status, "FAIL");
  EXPECT_EQ(fake::state().ping_log, (std::vector<std::string>{"192.168.1.1"}));

  // A second page asks the cache, which now holds the failed echo.
  build_chain_blocks(facts, context);
  // Still one entry after two builds: a failed echo is kept like a good one, so a silent gateway
  // costs its timeout once per context.
  EXPECT_EQ(fake::state().ping_log.size(), 1u);
  // Asked with contains() first, because operator[] would insert an entry for a missing key and
  // the next line could then pass without a cached echo.
  ASSERT_TRUE(context.ping_cache.contains("192.168.1.1"));
  EXPECT_FALSE(context.ping_cache["192.168.1.1"].reachable);
}

TEST(BlockChain, TunnelWithoutRouteOrImageDropsOnlyThoseParts) {
  fake::reset();  // no image for the core: no "path" row
  Facts facts = test::tunnel_host();
  // Without an IPv4 route the TUN block disappears, and the core's block moves up to index 1. The
  // core itself is still listed with its PID and ports.
  facts.egress.best_route_v4.reset();
  GraphContext context(facts);
  context.ping_cache["192.168.1.1"] = PingCacheEntry{2, true};
  const auto blocks = hash_chain_blocks(build_chain_blocks(facts, context), facts.egress.adapter_name);
  EXPECT_EQ(titles(blocks), (std::vector<std::string>{"Applications", "mihomo.exe", "Physical NIC", "LAN Gateway",
                                                      "Internet / ISP"}));
  EXPECT_EQ(reduced_rows(blocks[1]), (std::vector<std::string>{"PID 200", "listen :7890 :9090"}));
  // The adapter name is still passed in, but the block it would mark is not in the chain.
  for (const auto& b : blocks) EXPECT_FALSE(b.selected);
}

TEST(BlockChain, WithoutACarrierTheNicSaysSoAndNoGatewayIsPingedOrClaimedToTimeOut) {
  fake::reset();
  Facts facts = test::plain_host();
  // Only the candidate list is emptied. The egress facts keep their gateway, which is why the
  // gateway block still has an address to show.
  facts.physical_candidates_v4.clear();
  GraphContext context(facts);
  const auto blocks = hash_chain_blocks(build_chain_blocks(facts, context), facts.egress.adapter_name);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(reduced_rows(blocks[1]), (std::vector<std::string>{"adapter no carrier"}));
  EXPECT_EQ(blocks[1].status, "FAIL");
  // The egress gateway is still the first hop; the run never echoed it.
  EXPECT_EQ(reduced_rows(blocks[2]), (std::vector<std::string>{"address 192.168.1.1", "ping not probed"}));
  EXPECT_EQ(blocks[2].status, "") << "nothing was pinged";
  EXPECT_TRUE(fake::state().ping_log.empty());
  // Looking for an echo that was never made must not leave an entry behind, or a later page would
  // take it for a result.
  EXPECT_TRUE(context.ping_cache.empty());
}

TEST(BlockChain, ACarrierWithoutAGatewayHasNoGatewayToPing) {
  fake::reset();
  Facts facts = test::plain_host();
  // The gateway has to go from both places, the egress and the candidate: an address left in the
  // egress facts would still be shown as the first hop, as the test above expects.
  facts.egress.ipv4_gateway.clear();
  facts.physical_candidates_v4 = {test::candidate("Ethernet", "192.168.1.20", "", 7, 60)};
  GraphContext context(facts);
  const auto blocks = hash_chain_blocks(build_chain_blocks(facts, context), facts.egress.adapter_name);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(reduced_rows(blocks[1]), (std::vector<std::string>{"adapter Ethernet", "ifIndex 7", "IPv4 192.168.1.20"}));
  EXPECT_EQ(blocks[1].status, "OK");
  // There is no address row at all, and the status stays empty because a missing gateway is not a
  // failed echo.
  EXPECT_EQ(reduced_rows(blocks[2]), (std::vector<std::string>{"ping no gateway"}));
  EXPECT_EQ(blocks[2].status, "");
  EXPECT_TRUE(fake::state().ping_log.empty());
}

TEST(BlockChain, AnEgressAdapterThatIsNoCarrierIsNotReplacedByOneTheSystemDidNotSelect) {
  // The system leaves by "Ethernet 2" (ifIndex 9), which is no carrier; the
  // Wi-Fi carrier beside it is not what the egress uses.
  fake::reset();
  // The fixture takes name, ifIndex, source address and gateway; they come back below in the
  // "egress", "src" and "address" rows.
  Facts facts = test::ipv4_egress_host({"Ethernet 2", 9, "172.20.0.5", "172.20.0.1"});
  facts.physical_candidates_v4 = {test::candidate("Wi-Fi", "10.0.0.5", "10.0.0.1", 12, 50)};
  // A reply is scripted for the wrong gateway on purpose: if the chain turned to the Wi-Fi
  // carrier, the echo would succeed and show up in the rows and in ping_log.
  fake::state().pings["10.0.0.1"] = PingResult{true, 2};
  GraphContext context(facts);
  const auto blocks = hash_chain_blocks(build_chain_blocks(facts, context), facts.egress.adapter_name);
  EXPECT_EQ(titles(blocks),
            (std::vector<std::string>{"Applications", "Physical NIC", "LAN Gateway", "Internet / ISP"}));
  ASSERT_EQ(blocks.size(), 4u);
  // The facts hold no adapter entry for ifIndex 9, so the block has nothing to describe.
  // AnEgressAdapterThatIsNoPhysicalCandidateIsTheCarrier supplies that entry and gets full rows.
  EXPECT_EQ(reduced_rows(blocks[1]), (std::vector<std::string>{"adapter no carrier"}))
      << "no adapter was read for the egress";
  EXPECT_EQ(blocks[1].status, "FAIL");
  EXPECT_EQ(reduced_rows(blocks[2]), (std::vector<std::string>{"address 172.20.0.1", "ping not probed"}));
  EXPECT_EQ(blocks[2].status, "");
  EXPECT_EQ(reduced_rows(blocks[3]),
            (std::vector<std::string>{"probe 223.5.5.5", "egress Ethernet 2", "src 172.20.0.5"}));
  EXPECT_EQ(blocks[3].sub, "IPv4 reachability");
  EXPECT_EQ(blocks[3].status, "OK");
  EXPECT_TRUE(fake::state().ping_log.empty()) << "the Wi-Fi gateway is not the egress's";
}

TEST(BlockChain, TheLanGatewayIsTheFirstHopThePublicEchoTook) {
  // Ethernet's default route goes via 192.168.1.1, the public resolver by a
  // host route via 192.168.1.254: that gateway is the first hop, with the
  // echo the run made of it, or none when the run made none.
  struct Case {
    const char* name;
    // An empty optional means no cache entry at all, which is different from an entry with
    // reachable set to false: the first reads "not probed" with an empty status, the second
    // "timeout" with "FAIL".
    std::optional<PingCacheEntry> held;
    std::vector<std::string> rows;
    const char* status;
  };
  const Case cases[] = {
      {"answered", PingCacheEntry{2, true}, {"address 192.168.1.254", "ping reachable"}, "OK"},
      {"unanswered", PingCacheEntry{-1, false}, {"address 192.168.1.254", "ping timeout"}, "FAIL"},
      {"never echoed", std::nullopt, {"address 192.168.1.254", "ping not probed"}, ""},
  };
  for (const Case& c : cases) {
    fake::reset();
    Facts facts = test::plain_host();
    // Route and egress gateway move together to .254, while the physical candidate keeps .1. The
    // NIC block therefore shows .1 and the gateway block .254.
    facts.egress.best_route_v4->next_hop = "192.168.1.254";
    facts.egress.ipv4_gateway = "192.168.1.254";
    GraphContext context(facts);
    // A good echo of the default gateway is held in every case. If it were used for the first hop,
    // the unanswered and never echoed cases would wrongly read "reachable".
    context.ping_cache["192.168.1.1"] = PingCacheEntry{3, true};
    if (c.held) context.ping_cache["192.168.1.254"] = *c.held;
    const auto blocks = hash_chain_blocks(build_chain_blocks(facts, context), facts.egress.adapter_name);
    ASSERT_EQ(titles(blocks),
              (std::vector<std::string>{"Applications", "Physical NIC", "LAN Gateway", "Internet / ISP"}));
    EXPECT_EQ(reduced_rows(blocks[1]),
              (std::vector<std::string>{"adapter Ethernet", "ifIndex 7", "IPv4 192.168.1.20", "gateway 192.168.1.1"}))
        << c.name << ": the carrier keeps its default gateway";
    EXPECT_EQ(blocks[1].status, "OK") << c.name;
    EXPECT_EQ(reduced_rows(blocks[2]), c.rows) << c.name;
    EXPECT_EQ(blocks[2].status, c.status) << c.name;
    EXPECT_TRUE(fake::state().ping_log.empty()) << c.name << ": the page pings no other gateway";
  }

  // The same gateway on both sides is the carrier's, asked as ever.
  fake::reset();
  // Nothing is cached now, and the first hop is the carrier's own gateway, so the build does send
  // an echo. In the cases above the two gateways differ and only an echo already held counts.
  fake::state().pings["192.168.1.1"] = PingResult{true, 3};
  const Facts facts = test::plain_host();
  GraphContext context(facts);
  const auto blocks = build_chain_blocks(facts, context);
  // Rows are complete before hashing, so the unhashed blocks are enough here.
  EXPECT_EQ(reduce_row_text(blocks[2].rows[0]), "address 192.168.1.1");
  EXPECT_EQ(fake::state().ping_log, (std::vector<std::string>{"192.168.1.1"}));
}

TEST(BlockChain, AnEgressAdapterThatIsNoPhysicalCandidateIsTheCarrier) {
  // The system leaves by "Ethernet 2" (ifIndex 9) and its router 172.20.0.1,
  // by routes more specific than a default route; the Wi-Fi carrier beside
  // it is not what the egress uses. The chain names the egress adapter and
  // says why it is no carrier candidate; it fails only what failed.
  struct Case {
    const char* name;
    const char* role;  // "" for no assessment
    bool default_route;
    bool up;
    bool gateway_answers;
    const char* sub;
    const char* nic_status;
    std::vector<std::string> lan_rows;
    const char* lan_status;
  };
  // Shared by the cases with no assessment and with a role other than "Carrier"; the chain words
  // both alike.
  const char* not_assessed = "egress adapter \u00b7 not assessed as a carrier";
  // The NIC block fails only when the adapter is down. Missing an assessment or a default route
  // leaves its status empty, even if the router answers. The gateway block is judged apart, by its
  // echo alone: "its router silent" has an empty NIC status beside a failed gateway.
  const Case cases[] = {
      {"no assessment", "", false, true, true, not_assessed, "", {"address 172.20.0.1", "ping reachable"}, "OK"},
      {"assessed Other", "Other", false, true, true, not_assessed, "", {"address 172.20.0.1", "ping reachable"}, "OK"},
      {"its router silent", "Other", false, true, false, not_assessed, "", {"address 172.20.0.1", "ping timeout"},
       "FAIL"},
      {"a carrier without a default route", "Carrier", false, true, true,
       "egress adapter \u00b7 no default route of its own", "", {"address 172.20.0.1", "ping reachable"}, "OK"},
      {"down", "Carrier", true, false, false, "egress adapter \u00b7 down", "FAIL",
       {"address 172.20.0.1", "ping timeout"}, "FAIL"},
  };
  for (const Case& c : cases) {
    fake::reset();
    // Without a scripted reply the echo times out, which is what the silent and the down case
    // need.
    if (c.gateway_answers) fake::state().pings["172.20.0.1"] = PingResult{true, 2};
    Facts facts = test::ipv4_egress_host({"Ethernet 2", 9, "172.20.0.5", "172.20.0.1"});
    Adapter adapter;
    adapter.friendly_name = "Ethernet 2";
    adapter.if_index = 9;
    adapter.oper_up = c.up;
    // Both addresses appear in a single "IPv4" row, joined by a comma and without their prefix
    // lengths.
    adapter.ipv4_addresses = {{"172.20.0.5", 24}, {"172.20.0.6", 24}};
    facts.adapters = {adapter};
    // The adapter is put both in the host's list and in the egress facts, so that the two agree.
    facts.egress.adapter = adapter;
    // Tests the first character: for "" neither the map nor the egress gets an assessment, which
    // is the "no assessment" case.
    if (*c.role) {
      AdapterAssessment a;
      a.role = c.role;
      a.if_index = 9;
      a.has_default_route_v4 = c.default_route;
      facts.adapter_assessments_by_if_index[9] = a;
      facts.egress.assessment = a;
    }
    // A real candidate on another interface. Its name, address and gateway must not turn up in the
    // chain.
    facts.physical_candidates_v4 = {test::candidate("Wi-Fi", "10.0.0.5", "10.0.0.1", 12, 50)};
    GraphContext context(facts);
    const auto blocks = hash_chain_blocks(build_chain_blocks(facts, context), facts.egress.adapter_name);
    ASSERT_EQ(titles(blocks),
              (std::vector<std::string>{"Applications", "Physical NIC", "LAN Gateway", "Internet / ISP"}));
    EXPECT_EQ(reduced_rows(blocks[1]), (std::vector<std::string>{"adapter Ethernet 2", "ifIndex 9",
                                                                 "IPv4 172.20.0.5, 172.20.0.6", "gateway 172.20.0.1"}))
        << c.name;
    EXPECT_EQ(blocks[1].sub, c.sub) << c.name;
    EXPECT_EQ(blocks[1].status, c.nic_status) << c.name;
    EXPECT_EQ(reduced_rows(blocks[2]), c.lan_rows) << c.name;
    EXPECT_EQ(blocks[2].status, c.lan_status) << c.name;
    // Exactly one echo, to the egress router, in each case, even with the adapter down. The Wi-Fi
    // gateway is not asked.
    EXPECT_EQ(fake::state().ping_log, (std::vector<std::string>{"172.20.0.1"})) << c.name;
  }
}

TEST(BlockChain, ATunnelEgressThatAnswersSaysTheEchoWentThroughTheTun) {
  fake::reset();
  Facts facts = test::tunnel_host();
  // The one fact that differs from the earlier tunnel test: the last block turns from "FAIL" to
  // "OK", while the TUN block keeps its empty status.
  facts.egress.internet_reachable_v4 = true;
  GraphContext context(facts);
  context.ping_cache["192.168.1.1"] = PingCacheEntry{2, true};
  const auto blocks = hash_chain_blocks(build_chain_blocks(facts, context), facts.egress.adapter_name);
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[1].status, "");
  EXPECT_EQ(blocks[5].title, "Internet / ISP");
  EXPECT_EQ(blocks[5].sub, "IPv4 reachability via Meta");
  EXPECT_EQ(blocks[5].status, "OK");
}

// Calls choose_carrier directly on bare facts, with no fake system involved. The arguments of
// candidate() are name, IPv4 address, gateway, ifIndex and metric.
TEST(BlockChain, CarrierChoice) {
  using test::candidate;
  struct Case {
    const char* name;
    bool tunnel;
    bool route;
    std::uint32_t egress_if;
    const char* gateway;
    std::vector<PhysicalCandidate> candidates;
    const char* expected;  // friendly name, or "" for none
  };
  // Among the candidates left after filtering, the lowest metric wins, then the lowest ifIndex,
  // then list order. In the first case Meta is dropped as the egress itself, B and A tie at 35,
  // and A wins with index 7 against 12. A plain egress first keeps its own interface and then its
  // own gateway, so "own-gw" wins with metric 90 over 10 and 5. If no gateway matches, the
  // interface alone decides; if no interface matches, there is no carrier.
  const Case cases[] = {
      {"tunnel skips the egress interface", true, true, 20, "198.18.0.2",
       {candidate("Meta", "", "198.18.0.2", 20, 1), candidate("B", "", "10.0.0.1", 12, 35),
        candidate("A", "", "192.168.1.1", 7, 35)},
       "A"},
      {"equal metric and index keeps list order", true, true, 20, "",
       {candidate("first", "", "g1", 7, 35), candidate("second", "", "g2", 7, 35)}, "first"},
      {"plain egress wants its own gateway", false, true, 7, "192.168.1.1",
       {candidate("other-gw", "", "192.168.1.254", 7, 10), candidate("own-gw", "", "192.168.1.1", 7, 90),
        candidate("wifi", "", "10.0.0.1", 12, 5)},
       "own-gw"},
      {"plain egress without a gateway takes any on its interface", false, true, 7, "",
       {candidate("wifi", "", "10.0.0.1", 12, 5), candidate("eth-b", "", "b", 7, 40),
        candidate("eth-a", "", "a", 7, 30)},
       "eth-a"},
      {"no gateway match falls back to the interface", false, true, 7, "192.168.9.9",
       {candidate("wifi", "", "10.0.0.1", 12, 5), candidate("eth", "", "192.168.1.1", 7, 30)}, "eth"},
      {"an egress interface that is no carrier has none", false, true, 9, "",
       {candidate("slow", "", "a", 12, 50), candidate("fast", "", "b", 7, 20)}, ""},
      {"no IPv4 route, no carrier", false, false, 0, "",
       {candidate("slow", "", "a", 3, 50), candidate("fast", "", "b", 7, 20)}, ""},
      {"a tunnel with only itself as candidate falls back to the whole list", true, true, 20, "198.18.0.2",
       {candidate("Meta-b", "", "198.18.0.2", 20, 9), candidate("Meta-a", "", "198.18.0.2", 20, 1)}, "Meta-a"},
      {"no candidates, no carrier", false, true, 7, "", {}, ""},
  };
  for (const auto& c : cases) {
    Facts facts;
    facts.egress.tunnel_like = c.tunnel;
    // With the route left unset a plain egress gets no carrier, however good the candidates are.
    if (c.route) facts.egress.best_route_v4 = BestRoute{"x", "y", c.egress_if, AddressFamily::IPv4};
    facts.egress.egress_if_index = c.egress_if;
    facts.egress.ipv4_gateway = c.gateway;
    facts.physical_candidates_v4 = c.candidates;
    const auto carrier = choose_carrier(facts);
    // No carrier is compared as an empty name. That is unambiguous because no candidate in the
    // table has one.
    EXPECT_EQ(carrier ? carrier->friendly_name : std::string(), c.expected) << c.name;
  }
}

TEST(BlockChain, RowReduction) {
  // A tag counts as a gap and a run of gaps becomes one space, trimmed at both ends: "</span><span
  // ...>" between "traffic" and "all" leaves a single space. Entities stay encoded, a lone ">"
  // also becomes a space, and an unclosed "<" swallows the rest of the text.
  const std::pair<std::string, std::string> cases[] = {
      {"<span class=\"k\">traffic</span><span class=\"v\">all local TCP/UDP</span>", "traffic all local TCP/UDP"},
      {"<span class=\"k\">path</span><span class=\"v\">C:\\a &lt;b&gt; &amp; c</span>", "path C:\\a &lt;b&gt; &amp; c"},
      {"  a \t\n\v\f\r b  ", "a b"},
      {"x>y", "x y"},
      {"<unclosed tag", ""},
      {"\xC2\xA0kept\xC2\xA0", "\xC2\xA0kept\xC2\xA0"},  // only ASCII whitespace folds
      {"", ""},
  };
  for (const auto& [row, expected] : cases) EXPECT_EQ(reduce_row_text(row), expected) << row;
}

TEST(BlockChain, HostileValuesAreEscapedInTheMarkupAndHashedAsEscaped) {
  // The value has to be escaped before the row is reduced: a raw "<img src=x>" would be taken for
  // a tag and vanish from the reduced text. As entities it survives both steps.
  const std::string row = chain_row("path", "C:\\<img src=x>");
  EXPECT_EQ(row, "<span class=\"k\">path</span><span class=\"v\">C:\\&lt;img src=x&gt;</span>");
  EXPECT_EQ(reduce_row_text(row), "path C:\\&lt;img src=x&gt;");
}

TEST(BlockChain, ChangingOneBlockChangesItAndEveryLaterHash) {
  fake::reset();
  const Facts facts = test::plain_host();
  GraphContext context(facts);
  context.ping_cache["192.168.1.1"] = PingCacheEntry{3, true};
  auto blocks = build_chain_blocks(facts, context);
  // The same blocks are hashed twice, before and after one row changes, so any difference comes
  // from that row.
  const auto before = hash_chain_blocks(blocks, "");
  blocks[1].rows[0] = chain_row("adapter", "Ethernet 2");
  const auto after = hash_chain_blocks(blocks, "");
  EXPECT_EQ(after[0].hash, before[0].hash);
  for (std::size_t i = 1; i < after.size(); ++i) EXPECT_NE(after[i].hash, before[i].hash) << i;
  // Starts at 2, not 1: block 1's prev is the hash of block 0, which lies before the change and
  // stays the same.
  for (std::size_t i = 2; i < after.size(); ++i) EXPECT_NE(after[i].prev, before[i].prev) << i;
}

TEST(BlockChain, NamesRanksAndHex) {
  EXPECT_TRUE(is_proxy_core_name("mihomo.exe"));
  EXPECT_TRUE(is_proxy_core_name("clash-verge.exe"));
  // The core name may stand anywhere in the process name, not just at its start.
  EXPECT_TRUE(is_proxy_core_name("my-sing-box"));
  EXPECT_FALSE(is_proxy_core_name("Mihomo.exe")) << "case-sensitive";
  EXPECT_FALSE(is_proxy_core_name("chrome.exe"));
  EXPECT_EQ(core_name_rank(ProcessEntry{"mihomo.exe", "", "", 1}), 0);
  EXPECT_EQ(core_name_rank(ProcessEntry{"clash.exe", "", "", 1}), 1);
  // "clash" alone ranks 1, as the line above shows, but this name also holds something that ranks
  // 0, and the lower rank wins.
  EXPECT_EQ(core_name_rank(ProcessEntry{"clash-meta-hysteria", "", "", 1}), 0);
  EXPECT_EQ(format_u32_hex8(0), "00000000");
  // Pads to eight lowercase digits: 0xABC has three and gets five zeros in front.
  EXPECT_EQ(format_u32_hex8(0xABC), "00000abc");
  EXPECT_EQ(format_u32_hex8(0xFFFFFFFFu), "ffffffff");
}

TEST(BlockChain, MarkupOfTheChain) {
  // The fields are adapter name, title, sub, rows and status. The two blocks differ in each
  // optional part: the first has a row but no adapter name or status, the second has both of those
  // but no rows.
  std::vector<ChainBlock> blocks = {
      {"", "Applications", "local user apps & system traffic",
       {"<span class=\"k\">traffic</span><span class=\"v\">all local TCP/UDP</span>"}, ""},
      {"Meta", "Meta TUN", "tunnel", {}, "OK"},
  };
  // "Meta" is matched against the adapter name, not the title "Meta TUN", and gives the second
  // block its "selected" class.
  const auto hashed = hash_chain_blocks(blocks, "Meta");
  const std::string h0 = hashed[0].hash;
  const std::string h1 = hashed[1].hash;
  // The sub is escaped while rendering ("&" becomes "&amp;"), but rows go in as they are, because
  // they are already markup. An empty status leaves the pill out, and empty rows still give their
  // container. The arrow stands between blocks, so two blocks have one. Each hash shows its first
  // 14 digits and keeps all 64 in the title attribute.
  const std::string expected =
      "<h2>Default egress chain</h2><div class=\"chain\">"
      "<div class=\"block\">\n"
      "  <div class=\"bhead\"><span class=\"height\">#0</span></div>\n"
      "  <div class=\"btitle\">Applications</div>\n"
      "  <div class=\"bsub\">local user apps &amp; system traffic</div>\n"
      "  <div class=\"brows\"><div class=\"row\"><span class=\"k\">traffic</span><span class=\"v\">all local "
      "TCP/UDP</span></div></div>\n"
      "  <div class=\"bfoot\">\n"
      "    <div class=\"hrow\" title=\"" + h0 + "\"><span class=\"hlab\">hash</span><span class=\"hval\">" +
      h0.substr(0, 14) + "&hellip;</span></div>\n"
      "    <div class=\"hrow\" title=\"" + std::string(64, '0') +
      "\"><span class=\"hlab\">prev</span><span class=\"hval\">00000000000000&hellip;</span></div>\n"
      "  </div>\n"
      "</div>"
      "<svg class=\"conn\" width=\"30\" height=\"16\" viewBox=\"0 0 30 16\"><line x1=\"1\" y1=\"8\" x2=\"21\" "
      "y2=\"8\" stroke=\"#3fb950\" stroke-width=\"2\"/><path d=\"M20 3 L28 8 L20 13\" fill=\"none\" "
      "stroke=\"#3fb950\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>"
      "<div class=\"block selected\">\n"
      "  <div class=\"bhead\"><span class=\"height\">#1</span><span class=\"pill ok\">OK</span></div>\n"
      "  <div class=\"btitle\">Meta TUN</div>\n"
      "  <div class=\"bsub\">tunnel</div>\n"
      "  <div class=\"brows\"></div>\n"
      "  <div class=\"bfoot\">\n"
      "    <div class=\"hrow\" title=\"" + h1 + "\"><span class=\"hlab\">hash</span><span class=\"hval\">" +
      h1.substr(0, 14) + "&hellip;</span></div>\n"
      "    <div class=\"hrow\" title=\"" + h0 + "\"><span class=\"hlab\">prev</span><span class=\"hval\">" +
      h0.substr(0, 14) + "&hellip;</span></div>\n"
      "  </div>\n"
      "</div>"
      "</div>";
  EXPECT_EQ(render_chain_markup(hashed), expected);
  // The Applications block hashes its plain sub with a bare ampersand.
  EXPECT_EQ(h0, "7df769fc90d7f8bf3129929a072c47d00962facf9cd0b24ddd3ec044d8eb7af0");
}

}  // namespace
}  // namespace qv
