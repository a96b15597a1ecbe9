#include "facts/selected_default_route.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

RouteEntry default_v4(std::string next_hop, std::uint32_t if_index, std::uint32_t metric) {
  return RouteEntry{"0.0.0.0", std::move(next_hop), if_index, metric, AddressFamily::IPv4, 0};
}

// The egress as the egress stage leaves it: the best route toward the public
// probe on interface 12, its gateway, and the default route it chose.
EgressFacts egress_via(std::string gateway, std::optional<RouteEntry> chosen) {
  EgressFacts egress;
  egress.best_route_v4 = BestRoute{gateway, "192.168.77.10", 12, AddressFamily::IPv4};
  egress.egress_if_index = 12;
  egress.ipv4_gateway = std::move(gateway);
  egress.default_route_v4 = std::move(chosen);
  return egress;
}

TEST(SelectedDefaultRoute, AtMostTheOneRouteTowardTheEgressGateway) {
  const std::vector<RouteEntry> routes = {
      RouteEntry{"10.0.0.0", "192.168.77.1", 12, 1, AddressFamily::IPv4, 8},  // not a default route
      default_v4("192.168.77.254", 12, 5),  // a second gateway on the egress interface
      default_v4("10.0.0.1", 7, 1),         // another interface
      default_v4("192.168.77.1", 12, 20),
      default_v4("192.168.77.1", 12, 10),   // the same gateway with a lower metric
      default_v4("192.168.77.1", 12, 10),   // a tie: the earlier one stays
      RouteEntry{"::", "192.168.77.1", 12, 1, AddressFamily::IPv6, 0},
  };
  struct Case {
    const char* name;
    EgressFacts egress;
    std::optional<std::size_t> expected;
  };
  EgressFacts no_route = egress_via("192.168.77.1", routes[4]);
  no_route.best_route_v4.reset();
  EgressFacts on_link_without_route = egress_via("", std::nullopt);
  // A host route toward the probe through another gateway than any default
  // route's: no default route is the egress.
  EgressFacts host_route = egress_via("192.168.77.253", std::nullopt);
  const Case cases[] = {
      {"the egress gateway's lowest metric, the earliest of equals", egress_via("192.168.77.1", routes[4]), 4},
      {"the second gateway when it is the egress gateway", egress_via("192.168.77.254", routes[1]), 1},
      {"no best route, no selection", no_route, std::nullopt},
      {"no gateway and no egress default route", on_link_without_route, std::nullopt},
      {"a gateway no default route leads to", host_route, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(selected_default_route_v4(routes, c.egress), c.expected) << c.name;
}

TEST(SelectedDefaultRoute, AnOnLinkEgressDefaultRouteIsTheOnLinkRow) {
  // A TUN adapter's default route without a next hop: the egress has no
  // gateway, and the on-link row is the one it leaves by.
  const std::vector<RouteEntry> routes = {default_v4("192.168.77.1", 12, 1), default_v4("0.0.0.0", 12, 5)};
  EXPECT_EQ(selected_default_route_v4(routes, egress_via("", routes[1])), std::optional<std::size_t>(1));
  const std::vector<RouteEntry> empty_hop = {default_v4("", 12, 5)};
  EXPECT_EQ(selected_default_route_v4(empty_hop, egress_via("", empty_hop[0])), std::optional<std::size_t>(0));
}

}  // namespace
}  // namespace qv
