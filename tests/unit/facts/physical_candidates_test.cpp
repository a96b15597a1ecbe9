/*
 * Checks how default routes are turned into physical uplink candidates, and how gateways are
 * chosen and pinged. Each default route is joined with its adapter and that adapter's role, and
 * what passes is sorted by total metric and reduced to one entry per interface and gateway. The
 * candidate stage fills the lists first, and the gateway stage then picks the primary and LAN
 * gateways from them and from the adapters' DHCP servers. Gateway probing is separate: it works
 * from the route table alone and pings through the fake.
 */
#include "facts/physical_candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facts/collector_stages.h"
#include "facts/facts.h"
#include "tests/fake_win/fake_win.h"
#include "tests/unit/facts/adapter_fixtures.h"

namespace qv {
namespace {

using namespace qv::test;

// Builds the assessment map with nothing but index and role set. If an index is repeated, the
// later role wins.
AdapterAssessmentMap roles(const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
  AdapterAssessmentMap map;
  for (const auto& [index, role] : entries) {
    AdapterAssessment a;
    a.if_index = index;
    a.role = role;
    map[index] = a;
  }
  return map;
}

Adapter wifi(std::uint32_t if_index = 12) {
  Adapter a = make_adapter("Wi-Fi", if_index, kIfWifi);
  a.description = "Intel(R) Wi-Fi 6 AX201 160MHz";
  a.ipv4_addresses = {{"192.168.0.23", 24}};
  a.ipv6_addresses = {{"2001:db8:1::23", 64}, {"fe80::23", 64}};
  // The IPv6 gateway stands first on purpose, so that an IPv4 fallback which simply took the first
  // entry would be caught.
  a.gateways = {"fe80::1", "192.168.0.1"};
  a.dhcpv4_server = "192.168.0.1";
  a.transmit_link_speed = 866700000;
  return a;
}

// Drops the gateway from the comparison, so two candidates that differ only there look alike; the
// sort test looks at the gateways separately.
std::vector<std::pair<std::uint32_t, std::uint32_t>> index_and_metric(const std::vector<PhysicalCandidate>& list) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& c : list) out.emplace_back(c.if_index, c.route_metric);
  return out;
}

TEST(PhysicalCandidates, BuildsTheRecordFromAdapterAndRoute) {
  Adapter eth = ethernet(7);
  eth.ipv4_addresses = {{"192.168.1.20", 24}, {"192.168.1.21", 24}};
  eth.ipv4_metric = 25;
  eth.ipv6_metric = 15;
  const std::vector<RouteEntry> routes = {default_v4("192.168.1.1", 7, 10), default_v6("fe80::1", 7, 256)};
  const auto assessments = roles({{7, "Carrier"}});

  const auto v4 = physical_candidates_for_family(routes, {eth}, assessments, AddressFamily::IPv4);
  ASSERT_EQ(v4.size(), 1u);
  // The last numbers are interface metric, route metric and their sum, 25 + 10 = 35. Both IPv4
  // addresses are joined into one text.
  EXPECT_EQ(v4[0], (PhysicalCandidate{"Ethernet", "Intel(R) Ethernet Connection I219-V", "802.3", "1 Gbps",
                                      "192.168.1.20, 192.168.1.21", "192.168.1.1", 7, 25, 10, 35, AddressFamily::IPv4}));

  const auto v6 = physical_candidates_for_family(routes, {eth}, assessments, AddressFamily::IPv6);
  ASSERT_EQ(v6.size(), 1u);
  // The IPv6 record uses the adapter's IPv6 metric, 15 + 256 = 271, and leaves the address text
  // empty.
  EXPECT_EQ(v6[0], (PhysicalCandidate{"Ethernet", "Intel(R) Ethernet Connection I219-V", "802.3", "1 Gbps", "",
                                      "fe80::1", 7, 15, 256, 271, AddressFamily::IPv6}));
}

// Sorting must come before deduplication. In the first case the route with metric 35 stands first
// in the table, and dropping repeats before sorting would keep it instead of the one with 25.
TEST(PhysicalCandidates, SortAndDeduplication) {
  struct Case {
    const char* name;
    std::vector<RouteEntry> routes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;  // if_index, route metric
  };
  const std::vector<Case> table = {
      {"same adapter and gateway: the cheaper route survives",
       {default_v4("192.168.1.1", 7, 35), default_v4("192.168.1.1", 7, 25)}, {{7, 25}}},
      {"same adapter, two gateways: both stay",
       {default_v4("192.168.1.1", 7, 35), default_v4("192.168.1.254", 7, 25)}, {{7, 25}, {7, 35}}},
      {"equal totals: the lower interface index first",
       {default_v4("192.168.0.1", 12, 0), default_v4("192.168.1.1", 7, 0)}, {{7, 0}, {12, 0}}},
      {"lower total first across interfaces",
       {default_v4("192.168.1.1", 7, 50), default_v4("192.168.0.1", 12, 0)}, {{12, 0}, {7, 50}}},
      {"equal pairs keep route-table order",
       {default_v4("192.168.1.1", 7, 5), default_v4("192.168.1.9", 7, 5), default_v4("192.168.1.1", 7, 5)},
       {{7, 5}, {7, 5}}},
  };
  const std::vector<Adapter> adapters = {ethernet(7), wifi(12)};
  const auto assessments = roles({{7, "Carrier"}, {12, "Carrier"}});
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    const auto list = physical_candidates_for_family(c.routes, adapters, assessments, AddressFamily::IPv4);
    EXPECT_EQ(index_and_metric(list), c.expected);
  }
  // The order of the equal pair: 192.168.1.1 then 192.168.1.9.
  const auto kept = physical_candidates_for_family(table[4].routes, adapters, assessments, AddressFamily::IPv4);
  EXPECT_EQ(kept[0].gateway, "192.168.1.1");
  EXPECT_EQ(kept[1].gateway, "192.168.1.9");
}

// Each route fails for a different reason, so an empty result needs all the filters to work.
TEST(PhysicalCandidates, OnlyUpCarrierAdaptersWithAnAssessment) {
  Adapter down = ethernet(7);
  // Adapter 7 has the right role and a usable route, which leaves its state as the reason for
  // rejection.
  down.oper_up = false;
  const std::vector<Adapter> adapters = {down, wifi(12), ethernet(30), ethernet(31)};
  // Adapter 30 is left out of the map, and 31 has the role in lower case, because the role
  // comparison is case-sensitive.
  const auto assessments = roles({{7, "Carrier"}, {12, "AmbiguousRoute"}, {31, "carrier"}});
  const std::vector<RouteEntry> routes = {
      default_v4("192.168.1.1", 7),    // adapter down
      default_v4("192.168.0.1", 12),   // AmbiguousRoute
      default_v4("10.0.0.1", 30),      // no assessment
      default_v4("10.0.1.1", 31),      // role differs in case
      default_v4("10.0.2.1", 44),      // no adapter
  };
  EXPECT_TRUE(physical_candidates_for_family(routes, adapters, assessments, AddressFamily::IPv4).empty());
}

// Only an IPv4 route without a real next hop borrows a gateway from the adapter, and then only an
// IPv4 one. If none is found, the candidate stays in the list with an empty gateway.
TEST(PhysicalCandidates, GatewayFallbacks) {
  const Adapter w = wifi(12);
  const auto assessments = roles({{12, "Carrier"}});
  struct Case {
    const char* name;
    Adapter adapter;
    RouteEntry route;
    std::string gateway;
  };
  Adapter only_v6_gateway = w;
  only_v6_gateway.gateways = {"fe80::1"};
  Adapter no_gateways = w;
  no_gateways.gateways.clear();
  const std::vector<Case> table = {
      {"IPv4 on-link: the first IPv4 gateway, not the IPv6 one listed before it", w, default_v4("0.0.0.0", 12),
       "192.168.0.1"},
      {"IPv4 empty next hop", w, default_v4("", 12), "192.168.0.1"},
      {"IPv4 on-link with only an IPv6 gateway", only_v6_gateway, default_v4("0.0.0.0", 12), ""},
      {"IPv4 on-link without gateways", no_gateways, default_v4("0.0.0.0", 12), ""},
      {"IPv6 on-link never falls back", w, default_v6("::", 12), ""},
      {"IPv6 link-local router", w, default_v6("fe80::1", 12), "fe80::1"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    // The family is taken from the route itself, so one loop covers the IPv4 and the IPv6 cases.
    const auto list = physical_candidates_for_family({c.route}, {c.adapter}, assessments, c.route.family);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].gateway, c.gateway);
    if (c.route.family == AddressFamily::IPv6) {
      EXPECT_EQ(list[0].addresses, "");
    }
  }
}

TEST(PhysicalCandidates, IPv6OnlyAdapterIsFoundByItsIPv6Index) {
  Adapter v6only = ethernet(0);
  // The adapter has 0 as its IPv4 index and 15 as its IPv6 index. Its role is stored under 0, so
  // the adapter must be found by 15 first and its assessment then looked up by 0.
  v6only.ipv6_if_index = 15;
  v6only.ipv4_addresses.clear();
  const auto assessments = roles({{0, "Carrier"}});
  const auto list = physical_candidates_for_family({default_v6("fe80::1", 15, 256), default_v4("10.0.0.1", 15)},
                                                   {v6only}, assessments, AddressFamily::IPv6);
  ASSERT_EQ(list.size(), 1u);
  // The candidate reports the index under which the route found the adapter, not the adapter's own
  // index 0.
  EXPECT_EQ(list[0].if_index, 15u);
  EXPECT_EQ(list[0].friendly_name, "Ethernet");
  // The same number in an IPv4 route finds nothing, because IPv4 routes are matched against the
  // IPv4 index.
  EXPECT_TRUE(physical_candidates_for_family({default_v4("10.0.0.1", 15)}, {v6only}, assessments, AddressFamily::IPv4).empty());
}

TEST(LanGateway, FirstDhcpServerOfAnyAdapterElsePrimary) {
  Adapter down = ethernet(7);
  down.oper_up = false;
  down.dhcpv4_server = "10.10.0.1";
  Adapter no_dhcp = ethernet(8);
  no_dhcp.dhcpv4_server = "";
  // The first adapter has an empty server and is skipped. The second wins although it is down,
  // because the operating state plays no part in this choice.
  EXPECT_EQ(choose_lan_gateway({no_dhcp, down, wifi(12)}, "192.168.0.1"), "10.10.0.1");
  EXPECT_EQ(choose_lan_gateway({no_dhcp}, "192.168.0.1"), "192.168.0.1");
  EXPECT_EQ(choose_lan_gateway({}, ""), "");
}

TEST(PhysicalStages, CandidateListsAndGateways) {
  Facts facts;
  facts.adapters = {wifi(12), ethernet(7)};
  // Both DHCP servers are cleared so that the LAN gateway has to fall back to the primary gateway.
  facts.adapters[0].dhcpv4_server = "";
  facts.adapters[1].dhcpv4_server = "";
  facts.adapter_assessments_by_if_index = roles({{7, "Carrier"}, {12, "Carrier"}});
  facts.routes = {default_v4("192.168.0.1", 12, 0), default_v6("fe80::1", 12, 0), default_v4("192.168.1.1", 7, 100)};
  // Must run before the gateway stage, which takes the primary gateway from the candidates found
  // here.
  collect_physical_candidates(facts);
  collect_physical_gateway(facts);
  ASSERT_EQ(facts.physical_candidates_v4.size(), 2u);
  ASSERT_EQ(facts.physical_candidates_v6.size(), 1u);
  ASSERT_EQ(facts.physical_candidates.size(), 3u);
  // The combined list is the IPv4 list followed by the IPv6 list, not a new sort across both
  // families.
  EXPECT_EQ(facts.physical_candidates[0], facts.physical_candidates_v4[0]);
  EXPECT_EQ(facts.physical_candidates[1], facts.physical_candidates_v4[1]);
  EXPECT_EQ(facts.physical_candidates[2], facts.physical_candidates_v6[0]);
  EXPECT_EQ(facts.physical_candidates_v4[0].if_index, 12u);
  EXPECT_EQ(facts.primary_physical_gateway, "192.168.0.1");
  EXPECT_EQ(facts.lan_gateway, "192.168.0.1");

  // Without routes there are no candidates and no primary gateway, yet the LAN gateway is still
  // filled because the DHCP server does not depend on them.
  Facts none;
  none.adapters = {ethernet(7)};
  collect_physical_candidates(none);
  collect_physical_gateway(none);
  EXPECT_TRUE(none.physical_candidates.empty());
  EXPECT_EQ(none.primary_physical_gateway, "");
  EXPECT_EQ(none.lan_gateway, "192.168.1.1");  // the adapter's DHCP server
}

// Thirteen routes give seven probes. The label follows the form of the address text and not the
// table it came from, and a lower-case link-local address gets its interface as zone, so fe80::1
// on 14 is pinged as "fe80::1%14". Interface and gateway together decide what counts as a repeat.
TEST(GatewayProbeItems, LabelsTargetsAndKeys) {
  const std::vector<RouteEntry> routes = {
      default_v4("192.168.1.1", 7),
      default_v6("fe80::1", 14),
      default_v6("fe80::1", 14, 50),         // same key: probed once
      default_v6("fe80::1", 15),             // other interface: probed again
      default_v4("fe80::2", 7),              // IPv4 table, IPv6 text: labelled IPv6
      default_v6("FE80::3", 14),             // not lower-case: no zone added
      default_v6("fe80::4%9", 14),           // already zoned
      default_v6("2001:db8::1", 14),
      default_v4("0.0.0.0", 7),              // on-link
      default_v6("::", 14),                  // on-link
      default_v4("", 7),                     // empty
      route_v4("0.0.0.0", 1, "10.0.0.1", 7), // not a default route
      route_v6("0.0.0.0", 0, "10.0.0.2", 7), // default destination of the other table
  };
  const std::vector<GatewayProbeItem> expected = {
      {"192.168.1.1", "IPv4", 7, "192.168.1.1"}, {"fe80::1", "IPv6", 14, "fe80::1%14"},
      {"fe80::1", "IPv6", 15, "fe80::1%15"},     {"fe80::2", "IPv6", 7, "fe80::2%7"},
      {"FE80::3", "IPv6", 14, "FE80::3"},        {"fe80::4%9", "IPv6", 14, "fe80::4%9"},
      {"2001:db8::1", "IPv6", 14, "2001:db8::1"},
  };
  // The items keep the order of the route table, with a repeated route dropped at its second
  // appearance.
  EXPECT_EQ(gateway_probe_items(routes), expected);
}

TEST(GatewayProbes, PingsTargetsAndStoresTheHopWithoutZone) {
  // These tests have no fixture, so the shared fake state has to be cleared by hand before it is
  // filled.
  fake::reset();
  fake::state().pings["fe80::1%14"] = PingResult{true, 3};
  fake::state().pings["192.168.1.1"] = PingResult{false, -1};
  Facts facts;
  facts.routes = {default_v4("192.168.1.1", 7), default_v6("fe80::1", 14), default_v6("fe80::1", 14)};
  collect_gateway_probes(facts);
  // The target carries the zone because a link-local address is ambiguous without it, while the
  // stored hop is the plain address with the interface index beside it.
  const std::vector<GatewayProbe> expected = {{"192.168.1.1", "IPv4", "FAIL", 7}, {"fe80::1", "IPv6", "OK", 14}};
  EXPECT_EQ(facts.gateway_probes, expected);
  std::vector<std::string> log = fake::state().ping_log;
  // The log is sorted before comparing, so the test does not depend on the order in which the
  // pings run. Two entries for three routes confirm that the repeat was not pinged.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"192.168.1.1", "fe80::1%14"}));

  // Clears the log of the first part; without this the check for an empty log below would fail on
  // old entries.
  fake::reset();
  Facts none;
  none.routes = {default_v4("0.0.0.0", 7)};
  collect_gateway_probes(none);
  EXPECT_TRUE(none.gateway_probes.empty());
  EXPECT_TRUE(fake::state().ping_log.empty());
}

TEST(DedupPhysicalCandidates, KeepsTheFirstPerInterfaceAndGateway) {
  auto candidate = [](std::uint32_t if_index, const char* gateway, std::uint32_t total) {
    PhysicalCandidate c;
    c.if_index = if_index;
    c.gateway = gateway;
    c.total_metric = total;
    return c;
  };
  const std::vector<PhysicalCandidate> input = {
      candidate(7, "192.168.1.1", 25), candidate(7, "192.168.1.254", 30), candidate(7, "192.168.1.1", 35),
      candidate(12, "192.168.1.1", 40), candidate(1, "2", 50), candidate(12, "", 60),
  };
  // "1|2" and "12|" are different keys: the separator keeps them apart.
  const std::vector<PhysicalCandidate> expected = {input[0], input[1], input[3], input[4], input[5]};
  EXPECT_EQ(dedup_physical_candidates(input), expected);
  EXPECT_TRUE(dedup_physical_candidates({}).empty());
}

}  // namespace
}  // namespace qv
