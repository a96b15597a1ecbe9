// The inventories of the "adapters+pnp+routes" stage against the fake of the Windows layer.
#include <gtest/gtest.h>

#include "facts/collector_stages.h"
#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

// Resets the fake on both sides of a test, so planted devices and routes neither leak in nor carry
// over.
class DeviceRouteInventory : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }
};

// Sets the two fields that the keying test looks at and leaves the rest at their defaults.
PnpNetDevice device(const char* id, const char* provider) {
  PnpNetDevice d;
  d.net_cfg_instance_id = id;
  d.provider = provider;
  return d;
}

TEST_F(DeviceRouteInventory, AdaptersAndRoutesAreKeptInSystemOrder) {
  Adapter a;
  a.friendly_name = "Ethernet";
  a.if_index = 5;
  Adapter b;
  b.friendly_name = "Loopback";
  b.if_index = 1;
  fake::state().adapters = {a, b};
  fake::state().routes = {
      RouteEntry{"0.0.0.0", "192.168.77.1", 5, 0, AddressFamily::IPv4, 0},
      RouteEntry{"192.168.77.0", "0.0.0.0", 5, 256, AddressFamily::IPv4, 24},
      RouteEntry{"::", "fe80::1", 5, 0, AddressFamily::IPv6, 0},
  };
  Facts facts;
  collect_adapters_devices_routes(facts);
  // The adapter with if_index 5 was planted before the one with 1, so sorting by index would fail
  // this comparison.
  EXPECT_EQ(facts.adapters, fake::state().adapters);
  EXPECT_EQ(facts.routes, fake::state().routes);
}

TEST_F(DeviceRouteInventory, DevicesAreKeyedByUpperCaseIdAndTheLastOneWins) {
  fake::state().pnp_devices = {
      device("{4d36e972-e325-11ce-bfc1-08002be10318}", "first"),
      device("{ABCDEF01-0000-0000-0000-000000000000}", "other"),
      device("{4D36E972-E325-11CE-BFC1-08002BE10318}", "second"),
  };
  Facts facts;
  collect_adapters_devices_routes(facts);
  // Three devices give two entries, because the first and third ids differ only in letter case and
  // share one upper-case key.
  ASSERT_EQ(facts.pnp_devices.size(), 2u);
  const auto it = facts.pnp_devices.find("{4D36E972-E325-11CE-BFC1-08002BE10318}");
  // Must stop the test on a missing key, since the iterator is dereferenced next.
  ASSERT_NE(it, facts.pnp_devices.end());
  EXPECT_EQ(it->second.provider, "second");
  // the record keeps the id as the system gave it
  EXPECT_EQ(it->second.net_cfg_instance_id, "{4D36E972-E325-11CE-BFC1-08002BE10318}");
  EXPECT_TRUE(facts.pnp_devices.contains("{ABCDEF01-0000-0000-0000-000000000000}"));
}

TEST_F(DeviceRouteInventory, NothingFoundLeavesEmptyInventories) {
  Facts facts;
  // Running the stage on a freshly reset fake shows that empty system lists leave all three
  // inventories empty.
  collect_adapters_devices_routes(facts);
  EXPECT_TRUE(facts.adapters.empty());
  EXPECT_TRUE(facts.pnp_devices.empty());
  EXPECT_TRUE(facts.routes.empty());
}

}  // namespace
}  // namespace qv
