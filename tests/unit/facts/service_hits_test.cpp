/*
 * Checks which drivers and services are recognised as network products. The first test calls the
 * predicate on single entries, where a hit can come from the name, the display name or the binary
 * path. The second plants driver and service lists in the fake Windows layer and runs the
 * collector stage, which filters each list into its own vector in Facts. The fake must be reset
 * before lists are planted, because its state is shared.
 */
#include "facts/service_hits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facts/collector_stages.h"
#include "facts/facts.h"
#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

// The state is fixed to "Running", so no case here varies it.
ServiceEntry running(std::string name, std::string display_name, std::string binary_path) {
  return ServiceEntry{std::move(name), std::move(display_name), "Running", std::move(binary_path)};
}

TEST(ServiceHits, TheProductPatternOverNameDisplayNameAndPath) {
  struct Case {
    ServiceEntry service;
    bool hit;
  };
  // The "svc" / "Helper" rows carry a product name in the path alone, and the WinDivert row in the
  // name alone, so each shows that its field is enough by itself.
  const std::vector<Case> cases{
      {running("wintun", "Wintun Userspace Tunnel", R"(\SystemRoot\System32\drivers\wintun.sys)"), true},
      {running("WireGuardTunnel$home", "WIREGUARD Tunnel: home", ""), true},
      {running("svc", "Helper", R"(C:\Tools\singbox\sing-box.exe run)"), true},
      {running("svc", "Helper", R"(C:\Tools\sing-box.exe)"), true},
      {running("svc", "Helper", R"(C:\Tools\sing_box.exe)"), true},
      {running("WinDivert", "", ""), true},
      {running("tap0901", "TAP-Windows Adapter V9", ""), true},
      {running("CloudflareWARP", "Cloudflare WARP", R"("C:\Program Files\Cloudflare\warp-svc.exe")"), true},
      // No generic words: "proxy", "vpn" and "tunnel" alone are no hit.
      {running("WinHttpAutoProxySvc", "WinHTTP Web Proxy Auto-Discovery Service", "svchost.exe -k LocalService"),
       false},
      {running("RasMan", "Remote Access Connection Manager (VPN)", ""), false},
      {running("iphlpsvc", "IP Helper (tunnel connectivity)", ""), false},
      {running("Dnscache", "DNS Client", ""), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(service_names_network_product(c.service), c.hit) << c.service.name << " / " << c.service.display_name;
}

TEST(ServiceHits, StageKeepsDriverAndServiceHitsInListOrder) {
  fake::reset();
  auto& s = fake::state();
  // "tcpip" comes first and must drop out, so "wintun" moves from position 1 in the list to index
  // 0 in the hits.
  s.services[kServiceTypeDrivers] = {running("tcpip", "TCP/IP", ""), running("wintun", "Wintun", ""),
                                     running("WinDivert14", "WinDivert", "")};
  s.services[kServiceTypeServices] = {running("Clash Verge Service", "", "clash-verge-service.exe"),
                                      running("Spooler", "Print Spooler", ""),
                                      running("Tailscale", "Tailscale", "tailscaled.exe")};
  Facts facts;
  collect_service_hits(facts);
  ASSERT_EQ(facts.driver_hits.size(), 2u);
  EXPECT_EQ(facts.driver_hits[0].name, "wintun");
  EXPECT_EQ(facts.driver_hits[1].name, "WinDivert14");
  ASSERT_EQ(facts.service_hits.size(), 2u);
  EXPECT_EQ(facts.service_hits[0].name, "Clash Verge Service");
  EXPECT_EQ(facts.service_hits[1].name, "Tailscale");

  // A service manager that lists nothing gives no hits.
  fake::reset();
  // The same Facts still holds the two hits of each kind from above, so empty vectors prove that
  // the stage replaces old results and does not append to them.
  collect_service_hits(facts);
  EXPECT_TRUE(facts.driver_hits.empty());
  EXPECT_TRUE(facts.service_hits.empty());
}

}  // namespace
}  // namespace qv
