#include "win/route_selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

IpAddress ip(const char* text) {
  const std::optional<IpAddress> parsed = parse_ip_literal(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(IpAddress{});
}

Adapter adapter(std::uint32_t if_index, bool up, std::uint32_t metric,
                std::vector<std::pair<std::string, std::uint8_t>> v4,
                std::vector<std::pair<std::string, std::uint8_t>> v6 = {}) {
  Adapter a;
  a.if_index = if_index;
  a.ipv6_if_index = if_index;
  a.oper_up = up;
  a.ipv4_metric = metric;
  a.ipv6_metric = metric;
  a.ipv4_addresses = std::move(v4);
  a.ipv6_addresses = std::move(v6);
  return a;
}

RouteEntry v4(const char* destination, std::uint8_t prefix, const char* next_hop, std::uint32_t if_index,
              std::uint32_t metric) {
  return RouteEntry{destination, next_hop, if_index, metric, AddressFamily::IPv4, prefix};
}

RouteEntry v6(const char* destination, std::uint8_t prefix, const char* next_hop, std::uint32_t if_index,
              std::uint32_t metric) {
  return RouteEntry{destination, next_hop, if_index, metric, AddressFamily::IPv6, prefix};
}

// A host with an Ethernet adapter (5), a TUN adapter (9), a down adapter
// with the lowest metric (7) and a route whose interface is unknown (42).
struct Host {
  std::vector<Adapter> adapters = {
      adapter(5, true, 25, {{"10.0.0.5", 8}, {"192.168.77.10", 24}},
              {{"fe80::51:56ff:fe00:10", 64}, {"2001:db8:77::10", 64}}),
      adapter(9, true, 5, {{"198.18.0.1", 30}}),
      adapter(7, false, 1, {{"172.16.0.2", 16}}, {{"2001:db8:7::2", 64}}),
      adapter(11, true, 1, {}, {{"fe80::11", 64}}),  // IPv6 only
  };
  std::vector<RouteEntry> routes = {
      v4("0.0.0.0", 0, "192.168.77.1", 5, 0),      // 25
      v4("0.0.0.0", 0, "198.18.0.2", 9, 100),      // 105
      v4("0.0.0.0", 0, "172.16.0.1", 7, 0),        // down
      v4("0.0.0.0", 0, "10.9.9.9", 42, 0),         // no such interface
      v4("0.0.0.0", 0, "0.0.0.0", 11, 0),          // interface without IPv4
      v4("10.0.0.0", 8, "0.0.0.0", 5, 256),
      v4("192.168.77.0", 24, "0.0.0.0", 5, 256),
      v4("1.0.0.0", 8, "198.18.0.2", 9, 500),      // longer prefix beats metric
      v4("8.8.0.0", 16, "192.168.77.1", 5, 40),    // 65
      v4("8.8.0.0", 16, "198.18.0.2", 9, 55),      // 60: the sum decides
      v4("9.9.9.0", 24, "192.168.77.1", 5, 0),     // 25
      v4("9.9.9.0", 24, "198.18.0.2", 9, 20),      // 25 too: the first row stays
      v6("::", 0, "fe80::1", 5, 0),
      v6("::", 0, "fe80::7", 7, 0),                // down
      v6("fe80::", 64, "::", 5, 256),
      v6("2001:db8:77::", 64, "::", 5, 256),
  };
};

TEST(RouteSelection, LongestPrefixThenLowestSumOfMetricsOverUpInterfaces) {
  const Host host;
  struct Case {
    const char* destination;
    const char* next_hop;
    const char* source;
    std::uint32_t if_index;
  } cases[] = {
      // default route; the source is the address on the gateway's subnet,
      // not the first address
      {"223.5.5.5", "192.168.77.1", "192.168.77.10", 5},
      {"1.1.1.1", "198.18.0.2", "198.18.0.1", 9},
      {"8.8.8.8", "198.18.0.2", "198.18.0.1", 9},
      {"9.9.9.9", "192.168.77.1", "192.168.77.10", 5},
      // on-link: next hop unspecified, source on the destination's subnet
      {"10.1.2.3", "0.0.0.0", "10.0.0.5", 5},
      {"192.168.77.20", "0.0.0.0", "192.168.77.10", 5},
      // IPv6: a global source for a global destination, link-local for
      // link-local, the subnet's own address on it
      {"2400:3200::1", "fe80::1", "2001:db8:77::10", 5},
      {"fe80::99", "::", "fe80::51:56ff:fe00:10", 5},
      {"2001:db8:77::20", "::", "2001:db8:77::10", 5},
  };
  for (const Case& c : cases) {
    const std::optional<BestRoute> route = select_best_route(ip(c.destination), host.routes, host.adapters);
    ASSERT_TRUE(route) << c.destination;
    EXPECT_EQ(route->next_hop, c.next_hop) << c.destination;
    EXPECT_EQ(route->source, c.source) << c.destination;
    EXPECT_EQ(route->if_index, c.if_index) << c.destination;
    EXPECT_EQ(route->family, ip(c.destination).family()) << c.destination;
  }
}

TEST(RouteSelection, NoRouteOfTheFamilyOrNoUsableInterfaceIsAbsent) {
  const Host host;
  std::vector<RouteEntry> v4_only;
  for (const RouteEntry& r : host.routes)
    if (r.family == AddressFamily::IPv4) v4_only.push_back(r);
  EXPECT_FALSE(select_best_route(ip("2400:3200::1"), v4_only, host.adapters));

  const std::vector<RouteEntry> down_only = {v4("0.0.0.0", 0, "172.16.0.1", 7, 0)};
  EXPECT_FALSE(select_best_route(ip("223.5.5.5"), down_only, host.adapters));

  const std::vector<RouteEntry> elsewhere = {v4("10.0.0.0", 8, "0.0.0.0", 5, 0)};
  EXPECT_FALSE(select_best_route(ip("11.0.0.1"), elsewhere, host.adapters));
  EXPECT_FALSE(select_best_route(ip("223.5.5.5"), {}, host.adapters));
  EXPECT_FALSE(select_best_route(ip("223.5.5.5"), host.routes, {}));
}

TEST(RouteSelection, TheRowsOfTheQueriedTableDecideNotTheTextOfTheirPrefix) {
  // A row of the IPv6 table never serves an IPv4 destination, and a row
  // whose prefix text is "" (a family of neither kind) matches nothing.
  const Host host;
  const std::vector<RouteEntry> routes = {
      RouteEntry{"0.0.0.0", "192.168.77.1", 5, 0, AddressFamily::IPv6, 0},
      RouteEntry{"", "192.168.77.1", 5, 0, AddressFamily::IPv4, 0},
  };
  EXPECT_FALSE(select_best_route(ip("223.5.5.5"), routes, host.adapters));
}

TEST(RouteSelection, ARowNamesItsInterfaceByEitherIndex) {
  // IPv6 only: no IPv4 index.
  Adapter v6_only = adapter(0, true, 10, {}, {{"2001:db8::5", 64}});
  v6_only.ipv6_if_index = 14;
  std::optional<BestRoute> route = select_best_route(ip("2400:3200::1"), {v6("::", 0, "fe80::1", 14, 0)}, {v6_only});
  ASSERT_TRUE(route);
  EXPECT_EQ(route->if_index, 14u);
  EXPECT_EQ(route->source, "2001:db8::5");

  // No IPv6 index reported (as under Wine) on an adapter with IPv6 addresses.
  Adapter no_v6_index = adapter(3, true, 10, {{"10.0.0.3", 8}}, {{"2001:db8::3", 64}});
  no_v6_index.ipv6_if_index = 0;
  route = select_best_route(ip("2400:3200::1"), {v6("::", 0, "fe80::1", 3, 0)}, {no_v6_index});
  ASSERT_TRUE(route);
  EXPECT_EQ(route->source, "2001:db8::3");

  // Index 0 names no interface, even one reporting 0.
  Adapter zero = adapter(0, true, 1, {{"10.0.0.4", 8}});
  zero.ipv6_if_index = 0;
  EXPECT_FALSE(select_best_route(ip("10.1.1.1"), {v4("10.0.0.0", 8, "0.0.0.0", 0, 0)}, {zero}));
}

TEST(PrefixContains, BitsOfThePrefixOnly) {
  EXPECT_TRUE(prefix_contains(ip("0.0.0.0"), 0, ip("203.0.113.9")));
  EXPECT_TRUE(prefix_contains(ip("192.168.77.128"), 25, ip("192.168.77.200")));
  EXPECT_FALSE(prefix_contains(ip("192.168.77.128"), 25, ip("192.168.77.127")));
  EXPECT_TRUE(prefix_contains(ip("192.168.77.10"), 32, ip("192.168.77.10")));
  EXPECT_FALSE(prefix_contains(ip("192.168.77.10"), 33, ip("192.168.77.10")));
  EXPECT_FALSE(prefix_contains(ip("::"), 0, ip("1.2.3.4")));
  EXPECT_TRUE(prefix_contains(ip("fe80::"), 10, ip("febf::1")));
  EXPECT_FALSE(prefix_contains(ip("fe80::"), 10, ip("fec0::1")));
  EXPECT_TRUE(prefix_contains(ip("2001:db8::1"), 128, ip("2001:db8::1")));
  EXPECT_FALSE(prefix_contains(ip("2001:db8::1"), 129, ip("2001:db8::1")));
}

}  // namespace
}  // namespace qv
