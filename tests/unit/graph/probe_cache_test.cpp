/*
 * Checks the lookups that answer from a cache and probe only on a miss. A result obtained by
 * probing is stored under the exact target text, whether it succeeded or not, so a second lookup
 * costs no network traffic. The fake ping log and the query counter of a loopback resolver show
 * how many probes really took place.
 */
#include "graph/probe_cache.h"

#include <gtest/gtest.h>

#include "graph_fixture.h"
#include "loopback_dns.h"

namespace qv {
namespace {

struct ProbeCacheTest : test::FakeWinTest {
  Facts facts;
  GraphContext context{facts};
};

TEST_F(ProbeCacheTest, HitAnswersWithoutAnEcho) {
  context.ping_cache.emplace("192.168.1.1", PingCacheEntry{3, true});
  // The fake would report a failure, so the expected success with 3 ms can only come from the
  // cache.
  fake::state().pings["192.168.1.1"] = PingResult{false, -1};
  EXPECT_EQ(ping_cache_lookup_or_ping(context, "192.168.1.1"), (std::pair<std::int64_t, bool>{3, true}));
  EXPECT_TRUE(fake::state().ping_log.empty());
}

TEST_F(ProbeCacheTest, FailedMissIsEchoedOnceAndCached) {
  EXPECT_EQ(ping_cache_lookup_or_ping(context, "10.9.9.9"), (std::pair<std::int64_t, bool>{-1, false}));
  // The stored failure counts as a hit. Without that, an unreachable target would be waited for
  // again at every lookup, and the log below would hold two entries.
  EXPECT_EQ(ping_cache_lookup_or_ping(context, "10.9.9.9"), (std::pair<std::int64_t, bool>{-1, false}));
  EXPECT_EQ(fake::state().ping_log, std::vector<std::string>{"10.9.9.9"});
  ASSERT_TRUE(context.ping_cache.contains("10.9.9.9"));
  EXPECT_EQ(context.ping_cache.find("10.9.9.9")->second, (PingCacheEntry{-1, false}));
}

TEST_F(ProbeCacheTest, ZonedAndPlainLinkLocalAreTwoKeys) {
  // Only the zoned form has an answer prepared. If the zone were stripped from the key, the second
  // lookup would return the success of the first and no second echo would be logged.
  fake::state().pings["fe80::1%7"] = PingResult{true, 2};
  EXPECT_EQ(ping_cache_lookup_or_ping(context, "fe80::1%7"), (std::pair<std::int64_t, bool>{2, true}));
  EXPECT_EQ(ping_cache_lookup_or_ping(context, "fe80::1"), (std::pair<std::int64_t, bool>{-1, false}));
  EXPECT_EQ(fake::state().ping_log, (std::vector<std::string>{"fe80::1%7", "fe80::1"}));
  EXPECT_EQ(context.ping_cache.size(), 2u);
}

// An empty target gives the same result as a failed probe but leaves no trace. The caches must
// stay empty, so that no entry is ever stored under an empty key.
TEST_F(ProbeCacheTest, EmptyTargetProbesNothing) {
  EXPECT_EQ(ping_cache_lookup_or_ping(context, ""), (std::pair<std::int64_t, bool>{-1, false}));
  EXPECT_TRUE(fake::state().ping_log.empty());
  EXPECT_TRUE(context.ping_cache.empty());

  EXPECT_EQ(dns_cache_lookup_or_query(context, ""), (DnsProbeResult{"", -1, false}));
  EXPECT_TRUE(context.dns_cache.empty());
}

TEST_F(ProbeCacheTest, DnsHitIsACopyOfTheCachedAnswer) {
  // A cached failure (the prewarm timed out) is shown as failed without a
  // second query: no resolver listens on this address.
  context.dns_cache.emplace("127.73.255.1", DnsProbeResult{"", -1, false});
  context.dns_cache.emplace("127.73.255.2", DnsProbeResult{"1.2.3.4", 12, true});
  EXPECT_EQ(dns_cache_lookup_or_query(context, "127.73.255.1"), (DnsProbeResult{"", -1, false}));
  DnsProbeResult copy = dns_cache_lookup_or_query(context, "127.73.255.2");
  EXPECT_EQ(copy, (DnsProbeResult{"1.2.3.4", 12, true}));
  // Changing the returned value must not reach the cache. If the lookup handed out a reference and
  // the caller bound to it, one reader could alter what later ones see.
  copy.address = "changed";
  EXPECT_EQ(context.dns_cache.find("127.73.255.2")->second.address, "1.2.3.4");
}

TEST_F(ProbeCacheTest, DnsMissIsQueriedOnceAndCached) {
  test::LoopbackDns resolver("180.101.50.188");
  ASSERT_TRUE(resolver.ok());
  const DnsProbeResult first = dns_cache_lookup_or_query(context, resolver.address());
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.address, "180.101.50.188");
  EXPECT_GE(first.elapsed_ms, 0);
  // The whole result is compared, elapsed time included, so the second call has to return the
  // stored measurement. The counter below confirms that the resolver was asked only once.
  EXPECT_EQ(dns_cache_lookup_or_query(context, resolver.address()), first);
  EXPECT_EQ(resolver.queries(), 1);
}

}  // namespace
}  // namespace qv
