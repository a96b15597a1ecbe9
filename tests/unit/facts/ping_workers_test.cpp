#include "facts/ping_workers.h"

#include <gtest/gtest.h>

#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

TEST(PingWorkers, ReachabilityGivesTheEchoOfTheTarget) {
  fake::reset();
  fake::state().pings["223.5.5.5"] = PingResult{true, 12};
  EXPECT_EQ(pmap_worker_ping_reachability("223.5.5.5"), (PingResult{true, 12}));
  EXPECT_EQ(pmap_worker_ping_reachability("10.248.98.30"), (PingResult{false, -1}));
  EXPECT_EQ(fake::state().ping_log, (std::vector<std::string>{"223.5.5.5", "10.248.98.30"}));
}

TEST(PingWorkers, AGatewayIsPingedThroughItsTarget) {
  fake::reset();
  fake::state().pings["fe80::1%14"] = PingResult{true, 3};
  fake::state().pings["fe80::1"] = PingResult{false, -1};
  EXPECT_TRUE(pmap_worker_gateway_ping(GatewayProbeItem{"fe80::1", "IPv6", 14, "fe80::1%14"}));
  EXPECT_FALSE(pmap_worker_gateway_ping(GatewayProbeItem{"192.168.1.1", "IPv4", 7, "192.168.1.1"}));
  EXPECT_EQ(fake::state().ping_log, (std::vector<std::string>{"fe80::1%14", "192.168.1.1"}));
}

}  // namespace
}  // namespace qv
