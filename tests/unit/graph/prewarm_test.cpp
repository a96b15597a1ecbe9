/*
 * Checks how ping and DNS caches are filled ahead of use. For each cache one function lists the
 * targets that are still missing, and another probes them and stores every result, failures
 * included. Pings go to the fake system state, which also logs them, while DNS queries travel over
 * real UDP to small servers on loopback addresses. The lists depend on the routes, the adapters
 * and whatever the caches already hold, so each test prepares those before it calls a prewarm
 * function.
 */
#include "graph/prewarm.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "graph_fixture.h"
#include "loopback_dns.h"

namespace qv {
namespace {

// The order matters, because the lists are compared element by element. These targets follow the
// gateways, and one that already appeared as a gateway is not listed again.
const std::vector<std::string> kFixedTargets{"223.5.5.5",    "2400:3200::1", "10.248.98.30",
                                             "10.248.98.31", "10.248.1.1",   "10.248.1.2"};

// The facts are declared before the context because members are built in that order and the
// context is constructed from them. Tests change the facts afterwards and the context sees the
// change.
struct PrewarmTest : test::FakeWinTest {
  Facts facts;
  GraphContext context{facts};
};

TEST_F(PrewarmTest, PingTargetsInRouteOrderThenTheFixedOnes) {
  // The metrics are deliberately out of order: the table's order counts, so the gateway with
  // metric 25 comes first and the one with metric 5 comes last among the gateways.
  facts.routes = {
      test::default_route(12, "192.168.1.1", 25),
      test::default_route(13, "192.168.1.1", 10),  // same gateway on a second interface
      test::default_route(7, "fe80::1", 256, AddressFamily::IPv6),
      test::default_route(9, "fe80::1", 256, AddressFamily::IPv6),
      test::default_route(3, "fe80::5%3", 256, AddressFamily::IPv6),  // already zoned
      test::default_route(4, "FE80::1", 256, AddressFamily::IPv6),    // not "fe80:" as written
      test::default_route(5, "0.0.0.0", 1),          // on-link
      test::default_route(6, "::", 1, AddressFamily::IPv6),
      test::default_route(8, "", 1),
      RouteEntry{"0.0.0.0", "10.0.0.1", 2, 1, AddressFamily::IPv4, 8},   // not a default route
      RouteEntry{"::", "10.0.0.2", 2, 1, AddressFamily::IPv4, 0},        // IPv4 table, IPv6 destination
      RouteEntry{"0.0.0.0", "fe80::7", 11, 1, AddressFamily::IPv6, 0},  // IPv6 table, IPv4 destination
      test::default_route(14, "10.248.1.1", 5),        // a gateway that is also a fixed target
  };
  EXPECT_EQ(ping_prewarm_targets(context),
            (std::vector<std::string>{"192.168.1.1", "fe80::1%7", "fe80::1%9", "fe80::5%3", "FE80::1", "10.248.1.1",
                                      "223.5.5.5", "2400:3200::1", "10.248.98.30", "10.248.98.31", "10.248.1.2"}));
}

TEST_F(PrewarmTest, WithoutDefaultRoutesTheSixFixedTargets) { EXPECT_EQ(ping_prewarm_targets(context), kFixedTargets); }

TEST_F(PrewarmTest, PingPrewarmStoresEveryResultAndSkipsCachedTargets) {
  facts.routes = {test::default_route(12, "192.168.1.1", 25), test::default_route(7, "fe80::1", 256, AddressFamily::IPv6)};
  // The cached success contradicts the failure that the fake would return for the same address. If
  // the prewarm echoed this target anyway, the log or the final value would show it.
  context.ping_cache.emplace("223.5.5.5", PingCacheEntry{42, true});
  fake::state().pings["192.168.1.1"] = PingResult{true, 2};
  fake::state().pings["fe80::1%7"] = PingResult{true, 1};
  fake::state().pings["223.5.5.5"] = PingResult{false, -1};

  prewarm_ping_cache(context);

  // Sorting a copy of the log makes the comparison independent of the order in which the echoes
  // ran.
  std::vector<std::string> echoed = fake::state().ping_log;
  std::sort(echoed.begin(), echoed.end());
  EXPECT_EQ(echoed, (std::vector<std::string>{"10.248.1.1", "10.248.1.2", "10.248.98.30", "10.248.98.31", "192.168.1.1",
                                              "2400:3200::1", "fe80::1%7"}));
  // Two gateways and six fixed targets make eight entries. One was there beforehand, which matches
  // the seven echoes above.
  ASSERT_EQ(context.ping_cache.size(), 8u);
  EXPECT_EQ(context.ping_cache.find("192.168.1.1")->second, (PingCacheEntry{2, true}));
  EXPECT_EQ(context.ping_cache.find("fe80::1%7")->second, (PingCacheEntry{1, true}));
  // The fake has no answer prepared for this address, so the echo fails. The failure is stored
  // like a success, with -1 as the time.
  EXPECT_EQ(context.ping_cache.find("10.248.98.30")->second, (PingCacheEntry{-1, false}));
  EXPECT_EQ(context.ping_cache.find("223.5.5.5")->second, (PingCacheEntry{42, true}));
}

TEST_F(PrewarmTest, NothingLeftMeansNoRun) {
  for (const std::string& target : kFixedTargets) context.ping_cache.emplace(target, PingCacheEntry{});
  // Without adapters the two campus resolvers are the whole DNS list, so these entries empty it.
  // Default values are enough, because the presence of a key decides and not the result stored
  // under it.
  context.dns_cache.emplace("10.248.1.1", DnsProbeResult{});
  context.dns_cache.emplace("10.248.1.2", DnsProbeResult{});
  EXPECT_TRUE(ping_prewarm_targets(context).empty());
  EXPECT_TRUE(dns_prewarm_resolvers(context).empty());
  prewarm_ping_cache(context);
  prewarm_dns_cache(context);
  EXPECT_TRUE(fake::state().ping_log.empty());
  EXPECT_EQ(context.ping_cache.size(), 6u);
  EXPECT_EQ(context.dns_cache.size(), 2u);
}

TEST_F(PrewarmTest, ResolversOfUpAdaptersThenTheCampusResolvers) {
  Adapter first = test::make_adapter("A", 1);
  first.dns_servers = {"192.168.1.1", "fe80::53", "10.248.1.1"};
  Adapter down = test::make_adapter("B", 2, {}, false);
  down.dns_servers = {"8.8.8.8"};
  Adapter second = test::make_adapter("C", 3);
  second.dns_servers = {"192.168.1.1", "1.0.0.1", "2001:4860:4860::8888"};
  facts.adapters = {first, down, second};
  EXPECT_EQ(dns_prewarm_resolvers(context),
            (std::vector<std::string>{"192.168.1.1", "10.248.1.1", "1.0.0.1", "10.248.1.2"}));

  context.dns_cache.emplace("1.0.0.1", DnsProbeResult{});
  EXPECT_EQ(dns_prewarm_resolvers(context), (std::vector<std::string>{"192.168.1.1", "10.248.1.1", "10.248.1.2"}));
}

TEST_F(PrewarmTest, DnsPrewarmStoresAnswersAndFailures) {
#ifdef _WIN32
  GTEST_SKIP() << "needs two loopback resolvers; Wine allows one UDP port 53 on loopback";
#endif
  test::LoopbackDns answering("180.101.50.242");
  test::LoopbackDns silent("");
  // Binding UDP port 53 can fail, for instance without the needed privilege. The test stops here
  // then, as the addresses used below would be empty.
  ASSERT_TRUE(answering.ok() && silent.ok());
  Adapter up = test::make_adapter("A", 1);
  up.dns_servers = {answering.address(), "fe80::53", silent.address()};
  Adapter down = test::make_adapter("B", 2, {}, false);
  // The servers above pick a third octet from 1 to 250, so this address can never be one of
  // theirs.
  down.dns_servers = {"127.73.254.254"};
  facts.adapters = {up, down};
  // The campus resolvers are answered from the cache: nothing leaves the host.
  context.dns_cache.emplace("10.248.1.1", DnsProbeResult{"10.0.0.1", 3, true});
  context.dns_cache.emplace("10.248.1.2", DnsProbeResult{"", -1, false});

  prewarm_dns_cache(context);

  // Two preset campus entries plus the two loopback resolvers make four. The IPv6 resolver adds
  // nothing.
  ASSERT_EQ(context.dns_cache.size(), 4u);
  const DnsProbeResult& answer = context.dns_cache.find(answering.address())->second;
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.address, "180.101.50.242");
  EXPECT_GE(answer.elapsed_ms, 0);
  EXPECT_EQ(context.dns_cache.find(silent.address())->second, (DnsProbeResult{"", -1, false}));
  EXPECT_EQ(context.dns_cache.find("10.248.1.1")->second, (DnsProbeResult{"10.0.0.1", 3, true}));
  EXPECT_FALSE(context.dns_cache.contains("127.73.254.254"));
  // The server counts a query before it decides whether to reply, so the silent one counts too. A
  // single query there shows that a timeout is not followed by a second attempt.
  EXPECT_EQ(answering.queries(), 1);
  EXPECT_EQ(silent.queries(), 1);
}

}  // namespace
}  // namespace qv
