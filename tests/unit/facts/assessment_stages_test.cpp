// Stages 1 (end) and 2 against the fake Windows layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "facts/collector_stages.h"
#include "facts/facts.h"
#include "tests/fake_win/fake_win.h"
#include "tests/unit/facts/adapter_fixtures.h"

namespace qv {
namespace {

using namespace qv::test;

// Two adapters share interface index 0 here, so a map keyed by that index can hold just one of
// them, while the list has room for both.
TEST(AdapterAssessmentStage, TheMapKeepsTheLaterAdapterTheListEachAdaptersOwn) {
  Facts facts;
  // Two adapters without IPv4 (interface index 0): a TUN adapter and a
  // plain wired one.
  Adapter v6_tunnel = make_adapter("Meta v6", 0, kIfPropVirtual);
  v6_tunnel.description = "Meta Tunnel";
  // Both adapters are made with index 0 and would get the same GUID ending in 00. Without a GUID
  // of its own, the tunnel's device would be filed under the wired adapter's id as well.
  v6_tunnel.guid = "{00000000-0000-0000-0000-000000000031}";
  v6_tunnel.ipv6_if_index = 31;
  Adapter v6_wired = make_adapter("IPv6 only B", 0, kIfEthernet);
  v6_wired.ipv6_if_index = 32;
  // The order matters: the wired adapter comes after the tunnel, so it is the one left under index
  // 0.
  facts.adapters = {ethernet(7), v6_tunnel, v6_wired};
  facts.pnp_devices = device_map({ethernet_device(facts.adapters[0]), wintun_device(v6_tunnel)});
  facts.routes = {default_v4("192.168.1.1", 7)};
  collect_adapter_assessments(facts);
  // Three adapters but two keys, 7 and 0.
  ASSERT_EQ(facts.adapter_assessments_by_if_index.size(), 2u);
  EXPECT_EQ(facts.adapter_assessments_by_if_index.at(7).role, "Carrier");
  EXPECT_EQ(facts.adapter_assessments_by_if_index.at(0).name, "IPv6 only B");

  // The "adapter-assessments" list holds every adapter's own assessment in
  // adapter order: the TUN adapter keeps its tunnel role although the map
  // holds the wired adapter under their shared index.
  collect_adapter_assessment_list(facts);
  ASSERT_EQ(facts.adapter_assessments.size(), 3u);
  EXPECT_EQ(facts.adapter_assessments[0].name, "Ethernet");
  EXPECT_EQ(facts.adapter_assessments[0].role, "Carrier");
  EXPECT_EQ(facts.adapter_assessments[1].name, "Meta v6");
  EXPECT_TRUE(is_tunnel_like_role(facts.adapter_assessments[1].role)) << facts.adapter_assessments[1].role;
  // The whole assessment is compared, so the map entry under 0 must be the wired adapter's in
  // every compared field, not just in name.
  EXPECT_EQ(facts.adapter_assessments[2], facts.adapter_assessments_by_if_index.at(0));
  EXPECT_FALSE(is_tunnel_like_role(facts.adapter_assessments[2].role));
}

// The fake Windows layer keeps its state between tests. Resetting it before each one stops routes,
// ping replies and the ping log of an earlier test from leaking in.
struct EgressStage : testing::Test {
  void SetUp() override { fake::reset(); }
};

TEST_F(EgressStage, EthernetEgressWithReachability) {
  auto& s = fake::state();
  s.adapters = {ethernet(7)};
  // Best routes are scripted per destination address, one for each family. Both lead to index 7
  // here, so both adapter names must come out as Ethernet.
  s.best_routes["223.5.5.5"] = BestRoute{"192.168.1.1", "192.168.1.20", 7, AddressFamily::IPv4};
  s.best_routes["2400:3200::1"] = BestRoute{"fe80::1", "2001:db8::20", 7, AddressFamily::IPv6};
  // Just the IPv4 target gets a scripted reply. The IPv6 echo is still sent but has no answer,
  // which is why reachability differs between the families although both have a route.
  s.pings["223.5.5.5"] = PingResult{true, 9};
  Facts facts;
  facts.adapters = s.adapters;
  facts.routes = {default_v4("192.168.1.1", 7, 0), default_v6("fe80::1", 7, 256)};
  facts.pnp_devices = device_map({ethernet_device(s.adapters[0])});
  collect_adapter_assessments(facts);
  collect_egress(facts);

  const EgressFacts& e = facts.egress;
  EXPECT_EQ(e.adapter_name, "Ethernet");
  EXPECT_EQ(e.ipv6_adapter_name, "Ethernet");
  EXPECT_EQ(e.ipv4_gateway, "192.168.1.1");
  EXPECT_EQ(e.ipv6_gateway, "fe80::1");
  EXPECT_EQ(e.adapter_ipv4_cidr, "192.168.1.20/24");
  ASSERT_TRUE(e.assessment.has_value());
  EXPECT_EQ(e.assessment->role, "Carrier");
  EXPECT_FALSE(e.tunnel_like);
  EXPECT_TRUE(e.internet_reachable_v4);
  EXPECT_FALSE(e.internet_reachable_v6);
  std::vector<std::string> log = s.ping_log;
  // Sorting a copy of the log keeps the check independent of which echo goes out first, while
  // still requiring exactly one per target.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"223.5.5.5", "2400:3200::1"}));
}

TEST_F(EgressStage, IPv6NameComesFromTheAdapterWithThatIPv6Index) {
  auto& s = fake::state();
  Adapter tun = wintun(21);
  Adapter v6only = make_adapter("IPv6 uplink", 0, kIfEthernet);
  // if_index stays 0, so the best IPv6 route with index 33 can be matched to this adapter through
  // ipv6_if_index alone.
  v6only.ipv6_if_index = 33;
  s.adapters = {tun, v6only};
  s.best_routes["223.5.5.5"] = BestRoute{"198.18.0.2", "198.18.0.1", 21, AddressFamily::IPv4};
  s.best_routes["2400:3200::1"] = BestRoute{"fe80::1", "2001:db8::33", 33, AddressFamily::IPv6};
  Facts facts;
  facts.adapters = s.adapters;
  // The two /1 routes together cover all of IPv4 through the tunnel, yet neither has prefix 0.
  // That is why default_route_v4 must stay empty below while the best route still names the
  // tunnel.
  facts.routes = {route_v4("0.0.0.0", 1, "198.18.0.2", 21), route_v4("128.0.0.0", 1, "198.18.0.2", 21),
                  default_v6("fe80::1", 33)};
  facts.pnp_devices = device_map({wintun_device(tun)});
  collect_adapter_assessments(facts);
  collect_egress(facts);

  const EgressFacts& e = facts.egress;
  EXPECT_EQ(e.adapter_name, "Meta");
  EXPECT_EQ(e.ipv6_adapter_name, "IPv6 uplink");
  EXPECT_FALSE(e.default_route_v4.has_value());
  ASSERT_TRUE(e.default_route_v6.has_value());
  EXPECT_EQ(e.ipv6_gateway, "fe80::1");
  ASSERT_TRUE(e.assessment.has_value());
  // Identity and fake-IP address without a default route: T = 14 > 0 + 1.5.
  EXPECT_EQ(e.assessment->role, "Tunnel");
  EXPECT_TRUE(e.tunnel_like);
  // No ping reply is scripted in this test, so having a best route is not enough to count as
  // reachable.
  EXPECT_FALSE(e.internet_reachable_v4);
}

// Empty facts and a freshly reset fake: missing routes must end in empty fields, not in a failure.
TEST_F(EgressStage, NoRoutesNoAdapters) {
  Facts facts;
  collect_egress(facts);
  EXPECT_FALSE(facts.egress.best_route_v4.has_value());
  EXPECT_FALSE(facts.egress.best_route_v6.has_value());
  EXPECT_EQ(facts.egress.adapter_name, "");
  EXPECT_FALSE(facts.egress.internet_reachable_v4);
  EXPECT_EQ(fake::state().ping_log.size(), 2u);  // the echoes go out regardless
}

}  // namespace
}  // namespace qv
