/*
 * Checks how the interface the routing table picks for a fixed target is compared with the
 * interface that owns the local address a connection really used. The decision tests feed
 * decide_route_source hand-built adapters, a route and a local address, and compare the fields of
 * the returned check. The last test runs route_source_result_of over three small probe functions,
 * each on its own thread, and pins that a returned check passes through while a thrown exception
 * becomes an empty optional.
 */
#include "facts/route_source.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>


#include "tests/unit/facts/adapter_fixtures.h"

namespace qv {
namespace {

using namespace qv::test;

// The optional goes into the case table as it is. Where a test dereferences it, the literal has to
// be one that parses.
std::optional<IpAddress> ip(const char* text) { return parse_ip_literal(text); }

TEST(DecideRouteSource, DecisionTable) {
  Adapter wifi = make_adapter("Wi-Fi", 12, kIfWifi);
  wifi.ipv4_addresses = {{"192.168.0.20", 24}};
  wifi.ipv6_addresses = {{"2001:db8::20", 64}};
  Adapter tun = wintun(21);
  // An adapter without IPv4 owns an IPv6 address: its if_index is 0.
  Adapter v6_only = make_adapter("v6 only", 0, kIfEthernet);
  v6_only.ipv6_addresses = {{"2001:db8:1::5", 64}};
  const std::vector<Adapter> adapters{wifi, tun, v6_only};
  const BestRoute via_wifi{"192.168.0.1", "192.168.0.20", 12, AddressFamily::IPv4};

  struct Case {
    const char* what;
    std::optional<BestRoute> route;
    bool connected;
    std::optional<IpAddress> local;
    std::string local_text;
    std::uint32_t route_index, actual_index;
    bool mismatch;
  };
  const std::vector<Case> cases{
      {"route and connection on the Wi-Fi", via_wifi, true, ip("192.168.0.20"), "192.168.0.20", 12, 12, false},
      {"the TUN adapter owns the source", via_wifi, true, ip("198.18.0.1"), "198.18.0.1", 12, 21, true},
      {"an IPv6 source of the Wi-Fi", via_wifi, true, ip("2001:db8::20"), "2001:db8::20", 12, 12, false},
      {"no network", via_wifi, false, std::nullopt, "", 12, 0, false},
      {"a source no adapter lists", via_wifi, true, ip("10.9.9.9"), "10.9.9.9", 12, 0, false},
      {"no best route", std::nullopt, true, ip("198.18.0.1"), "198.18.0.1", 0, 21, false},
      {"an unreadable local address", via_wifi, true, std::nullopt, "", 12, 0, false},
      {"an owner without IPv4 has index 0", via_wifi, true, ip("2001:db8:1::5"), "2001:db8:1::5", 12, 0, false},
  };
  for (const Case& c : cases) {
    const RouteSourceCheck check = decide_route_source(c.route, c.connected, c.local, adapters);
    EXPECT_EQ(check.target, "1.1.1.1:443") << c.what;
    EXPECT_EQ(check.connected, c.connected) << c.what;
    EXPECT_EQ(check.local_address, c.local_text) << c.what;
    EXPECT_EQ(check.route_if_index, c.route_index) << c.what;
    EXPECT_EQ(check.actual_if_index, c.actual_index) << c.what;
    // A mismatch needs two known and different indexes. 12 against 21 is one, while 12 against 0
    // and 0 against 21 are not, because 0 stands for an unknown interface.
    EXPECT_EQ(check.mismatch, c.mismatch) << c.what;
  }
}

// Both adapters list the same IPv6 address, so the search has to stop at the first match: index 5
// is expected, not 6.
TEST(DecideRouteSource, TheFirstAdapterInListOrderOwnsTheAddress) {
  Adapter first = make_adapter("first", 5, kIfEthernet);
  first.ipv6_addresses = {{"2001:db8::1", 64}};
  Adapter second = make_adapter("second", 6, kIfEthernet);
  second.ipv4_addresses = {{"10.0.0.1", 8}};
  second.ipv6_addresses = {{"2001:db8::1", 64}};
  EXPECT_EQ(decide_route_source(std::nullopt, true, ip("2001:db8::1"), {first, second}).actual_if_index, 5u);
  // Addresses are compared by value, not by spelling: upper-case digits and a written-out zero
  // group still name the same address.
  EXPECT_TRUE(ip_equals_address_text(*ip("2001:db8::1"), "2001:DB8:0::1"));
  EXPECT_TRUE(ip_equals_address_text(*ip("10.0.0.1"), "10.0.0.1"));
  EXPECT_FALSE(ip_equals_address_text(*ip("10.0.0.1"), "10.0.0.2"));
}

RouteSourceCheck answered_probe() { return RouteSourceCheck{"1.1.1.1:443", "192.168.0.20", 12, 21, true, true}; }
RouteSourceCheck out_of_memory_probe() { throw std::bad_alloc(); }
// An int does not derive from std::exception, so a handler for that base class alone would miss
// it.
RouteSourceCheck odd_throw_probe() { throw 7; }

TEST(RouteSourceResult, AProbeThatThrowsLeavesNoResult) {
  // A probe that ends without a result (it threw: in practice, out of
  // memory) leaves no check (the collector keeps the empty one), and the
  // process goes on.
  const struct {
    const char* what;
    RouteSourceCheck (*probe)();
    std::optional<RouteSourceCheck> expected;
  } cases[] = {
      {"the probe's check", answered_probe, answered_probe()},
      {"out of memory", out_of_memory_probe, std::nullopt},
      {"an exception of any type", odd_throw_probe, std::nullopt},
  };
  for (const auto& c : cases) {
    // Run as the collector runs it: on a thread of its own, whose function
    // must not let the exception out.
    std::optional<RouteSourceCheck> result;
    // An exception that left this lambda would call std::terminate and end the whole test program
    // instead of failing one case.
    std::thread thread([&] { result = route_source_result_of(c.probe); });
    // The thread writes result through a reference, so it may be read only after the join.
    thread.join();
    EXPECT_EQ(result, c.expected) << c.what;
  }
  const RouteSourceCheck empty;
  EXPECT_EQ(std::tie(empty.target, empty.local_address, empty.route_if_index, empty.actual_if_index, empty.connected,
                     empty.mismatch),
            std::make_tuple("", "", 0u, 0u, false, false));
}

}  // namespace
}  // namespace qv
