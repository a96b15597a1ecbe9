/*
 * Checks how a network adapter is scored and classed as tunnel, carrier or neither. assess_adapter
 * takes the adapter, a map of device entries and the routes, adds up a tunnel score T and a
 * carrier score Kd from weighted signals, and gives a role, a confidence and the reasons. The big
 * table runs complete adapters through it, and later tests isolate device lookup, route matching,
 * instance ids and address lists. decide_adapter_role is also tested alone, from finished scores
 * to a role. The weights are shared by many rows, so changing one moves several expectations at
 * once.
 */
#include "facts/adapter_assessment.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/facts/adapter_fixtures.h"

namespace qv {
namespace {

using namespace qv::test;

// Reasons are compared as whole strings and in order, tunnel signals before carrier signals, so
// both wording and order are part of the result.
const char* const kReasonIp = "MediaType=IP";
const char* const kReasonIdentity = "tunnel/VPN identity in adapter, service or driver";
const char* const kReasonFakeAddress = "198.18/15 or fdfe:: style interface address";
const char* const kReasonFakeDns = "198.18/15 or fdfe:: style DNS";
const char* const kReasonLoopbackDns = "loopback DNS (weak signal)";
const char* const kReasonVirtualDefault = "virtual/non-physical adapter owns default route";
const char* const kReasonNoGateway = "default route without conventional gateway";
const char* const kReasonPhysical = "Win32_NetworkAdapter.PhysicalAdapter=true";
const char* const kReasonHardware = "hardware-enumerated PCI/USB network device";
const char* const kReasonCarrier = "PPP/RNDIS/WWAN carrier identity";
const char* const kReasonBridged = "known virtual/bridged carrier identity";

struct Input {
  Adapter adapter;
  std::vector<PnpNetDevice> devices;
  std::vector<RouteEntry> routes;
};

struct Expected {
  std::string role;
  double confidence;
  double tunnel_score;
  // Includes 1 point for a default route and 2 for Ethernet media. Neither leaves a reason, so the
  // reasons alone do not explain the sum.
  double carrier_score;
  std::vector<std::string> reasons;
  bool is_virtual;
  // Empty when there is no device entry; false means that an entry exists but lacks the physical
  // flag.
  std::optional<bool> physical;
};

struct Case {
  const char* name;
  // Built by a function because the device entry takes its guid from the adapter made just before
  // it.
  std::function<Input()> input;
  Expected expected;
};

// A device that the collector lists but that has no usable hardware flags.
PnpNetDevice plain_device(const Adapter& a, std::string instance_id, std::uint32_t characteristics) {
  // The guid joins the entry to its adapter. The blank strings offer no identity text, so such a
  // signal can come only from the adapter itself or from a field the row fills in.
  return PnpNetDevice{a.guid, std::move(instance_id), "", "", "", "", characteristics};
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"physical Ethernet with a PCI device and a gateway",
       [] {
         Adapter a = ethernet();
         // Kd is 7 for the physical flag, 2.5 for PCI hardware, 2 for Ethernet and 1 for the
         // route, 12.5 in all. The confidence 0.68 + 0.025 * 12.5 = 0.9925 is cut to 0.98.
         return Input{a, {ethernet_device(a)}, {default_v4("192.168.1.1", 7)}};
       },
       {"Carrier", 0.98, 0, 12.5, {kReasonPhysical, kReasonHardware}, false, true}},
      {"root-enumerated Wintun with a fake-IP address and an on-link default route",
       [] {
         Adapter a = wintun();
         // T is 8 for the identity, 6 for the fake address, 4 for a virtual adapter owning the
         // default route and 1.5 for the missing gateway, 19.5 in all.
         return Input{a, {wintun_device(a)}, {default_v4("0.0.0.0", 21)}};
       },
       {"Tunnel", 0.98, 19.5, 1, {kReasonIdentity, kReasonFakeAddress, kReasonVirtualDefault, kReasonNoGateway}, true,
        false}},
      {"tunnel identity only in the service name, no default route",
       [] {
         Adapter a = make_adapter("Ethernet 4", 9, kIfEthernet);
         a.description = "Generic adapter";
         PnpNetDevice d = plain_device(a, "ROOT\\NET\\0000", kNcfVirtual);
         // This is the only tunnel wording in the row and earns the full 8. T leads Kd by 6, so
         // Tunnel holds even without a route, at 0.74 + 0.02 * 8 = 0.9.
         d.service = "tap0901";
         return Input{a, {d}, {}};
       },
       {"Tunnel", 0.9, 8, 2, {kReasonIdentity}, true, false}},
      {"media IP alone with a default route (no device: never virtual)",
       [] {
         // The word Tunnel in the name is no identity match. Only the interface type counts, so T
         // is 6 and the confidence 0.5 + 0.035 * 6 = 0.71.
         Adapter a = make_adapter("Tunnel adapter", 12, kIfTunnel);
         return Input{a, {}, {default_v4("0.0.0.0", 12)}};
       },
       {"SuspectedTunnel", 0.71, 6, 1, {kReasonIp}, false, std::nullopt}},
      {"T = Kd + 1.5 with a default route is not Tunnel",
       [] {
         Adapter a = make_adapter("Odd card", 8, kIfTunnel);
         a.ipv4_addresses = {{"198.18.5.5", 16}};
         // T is 6 + 6 and Kd is 7 + 2.5 + 1. A lead of 1.5 is too small for Tunnel, and the
         // computed 0.92 is cut to 0.79, the cap for SuspectedTunnel.
         return Input{a, {plain_device(a, "PCI\\VEN_10EC&DEV_8168\\01", kNcfPhysical)}, {default_v4("10.0.0.1", 8)}};
       },
       {"SuspectedTunnel", 0.79, 12, 10.5, {kReasonIp, kReasonFakeAddress, kReasonPhysical, kReasonHardware}, false,
        true}},
      {"T = Kd + 1.5 without a default route is Other",
       [] {
         Adapter a = make_adapter("Odd card", 8, kIfTunnel);
         a.dns_servers = {"198.18.0.2"};
         // Fake DNS weighs 5 where a fake address weighs 6, and Kd loses the route point, so the
         // lead is again 1.5: 11 against 9.5. Carrier needs Kd above T, which leaves Other.
         return Input{a, {plain_device(a, "PCI\\VEN_10EC&DEV_8168\\01", kNcfPhysical)}, {}};
       },
       {"Other", 0.35, 11, 9.5, {kReasonIp, kReasonFakeDns, kReasonPhysical, kReasonHardware}, false, true}},
      {"T = Kd with a default route goes to the tunnel side, never Carrier",
       [] {
         Adapter a = make_adapter("Dial-up", 14, kIfTunnel);
         a.description = "WAN Miniport (PPP)";
         // IP media gives T = 6; the PPP identity gives 5 and the route 1, so Kd is 6 as well.
         return Input{a, {}, {default_v4("0.0.0.0", 14)}};
       },
       {"SuspectedTunnel", 0.71, 6, 6, {kReasonIp, kReasonCarrier}, false, std::nullopt}},
      {"bridged identity with a default route: Kd = 5 gives 0.805, rounded up",
       [] {
         Adapter a = make_adapter("Npcap Loopback Adapter", 16, kIfLoopback);
         // The bridged identity is worth 4 and the route 1, while the loopback type adds nothing:
         // 0.68 + 0.025 * 5 = 0.805.
         return Input{a, {}, {default_v4("10.0.0.1", 16)}};
       },
       {"Carrier", 0.81, 0, 5, {kReasonBridged}, false, std::nullopt}},
      {"carrier identity without a default route is Carrier without the route bonus",
       [] {
         Adapter a = make_adapter("Cellular", 17, kIfWwan);
         a.description = "Generic Mobile Broadband Adapter";
         // A carrier identity weighs 5, which is enough for Carrier on its own; a bridged identity
         // with its 4 would need another point.
         return Input{a, {}, {}};
       },
       {"Carrier", 0.81, 0, 5, {kReasonCarrier}, false, std::nullopt}},
      {"loopback interface without a default route",
       [] {
         Adapter a = make_adapter("Loopback Pseudo-Interface 1", 1, kIfLoopback);
         a.ipv4_addresses = {{"127.0.0.1", 8}};
         a.ipv6_addresses = {{"::1", 128}};
         // Prefix lengths 8 and 128 make neither route a default route. Loopback addresses of the
         // interface itself do not count as loopback DNS.
         return Input{a, {}, {route_v4("127.0.0.0", 8, "0.0.0.0", 1), route_v6("::1", 128, "::", 1)}};
       },
       {"Other", 0.35, 0, 0, {}, false, std::nullopt}},
      {"Ethernet without a device entry: the media bonus alone, rule 6",
       [] {
         Adapter a = ethernet();
         // Kd = 2 + 1 is too low for the score rule, so the media rule answers with its fixed
         // 0.68.
         return Input{a, {}, {default_v4("192.168.1.1", 7)}};
       },
       {"Carrier", 0.68, 0, 3, {}, false, std::nullopt}},
      {"unknown media with a default route and nothing else, rule 7",
       [] {
         Adapter a = make_adapter("Satellite", 18, kIfWwan);
         // The WWAN interface type without matching text is no carrier identity, so Kd is just the
         // route point.
         return Input{a, {}, {default_v4("10.1.1.1", 18)}};
       },
       {"AmbiguousRoute", 0.45, 0, 1, {}, false, std::nullopt}},
      {"T = 11.25 gives 0.965, rounded up",
       [] {
         Adapter a = make_adapter("Local Area Connection* 9", 19, kIfPropVirtual);
         a.description = "Generic adapter";
         a.dns_servers = {"198.18.0.2", "127.0.0.1"};
         // 5 for fake DNS, 0.75 for loopback DNS, then 4 and 1.5 for the two default-route signals
         // make 11.25, and 0.74 + 0.02 * 11.25 = 0.965.
         return Input{a, {plain_device(a, "ROOT\\NET\\0001", kNcfVirtual)}, {default_v4("0.0.0.0", 19)}};
       },
       {"Tunnel", 0.97, 11.25, 1, {kReasonFakeDns, kReasonLoopbackDns, kReasonVirtualDefault, kReasonNoGateway}, true,
        false}},
      {"a bridged virtual switch with a gateway",
       [] {
         Adapter a = make_adapter("vEthernet (Default Switch)", 22, kIfEthernet);
         a.description = "Hyper-V Virtual Ethernet Adapter";
         // The bridged identity holds back the 4 points for a virtual adapter owning the default
         // route, so T stays 0. Kd is 4 + 2 + 1, and 0.68 + 0.025 * 7 = 0.855 rounds up to 0.86.
         return Input{a, {plain_device(a, "ROOT\\VMS_MP\\0000", kNcfVirtual)}, {default_v4("172.20.0.1", 22)}};
       },
       {"Carrier", 0.86, 0, 7, {kReasonBridged}, true, false}},
      {"a PCI/USB instance marked non-physical earns no hardware bonus",
       [] {
         Adapter a = make_adapter("Ethernet 2", 23, kIfEthernet);
         a.description = "Realtek USB GbE Family Controller";
         // With characteristics 0 the USB prefix does not help: the adapter counts as virtual and
         // its default route adds 4 to T. Kd is only 2 + 1, so the result is SuspectedTunnel at
         // 0.5 + 0.035 * 4 = 0.64.
         return Input{a, {plain_device(a, "USB\\VID_0BDA&PID_8153\\000001", 0)}, {default_v4("192.168.8.1", 23)}};
       },
       {"SuspectedTunnel", 0.64, 4, 3, {kReasonVirtualDefault}, true, false}},
      {"a bridged virtual switch with an on-link default route: the no-gateway signal alone",
       [] {
         Adapter a = make_adapter("vEthernet (WSL)", 24, kIfEthernet);
         a.description = "Hyper-V Virtual Ethernet Adapter #2";
         return Input{a, {plain_device(a, "ROOT\\VMS_MP\\0001", kNcfVirtual)}, {default_v4("0.0.0.0", 24)}};
       },
       {"Carrier", 0.86, 1.5, 7, {kReasonNoGateway, kReasonBridged}, true, false}},
      {"a virtual carrier identity with an on-link default route fires neither default-route signal",
       [] {
         Adapter a = make_adapter("Cellular 2", 25, kIfWwan);
         a.description = "Generic Mobile Broadband Adapter";
         // Unlike a bridged identity, a carrier identity also holds back the 1.5 for the missing
         // gateway, so T is 0 and Kd is 5 + 1.
         return Input{a, {plain_device(a, "SWD\\MBB\\0001", kNcfVirtual)}, {default_v4("0.0.0.0", 25)}};
       },
       {"Carrier", 0.83, 0, 6, {kReasonCarrier}, true, false}},
      {"IPv6-only card owns its IPv6 default route by its IPv6 index",
       [] {
         Adapter a = ethernet(0);
         // The IPv6 route must match this index. The IPv4 route in the list names interface 3 and
         // must not be credited to this card.
         a.ipv6_if_index = 15;
         a.ipv4_addresses.clear();
         a.guid = "{5A4B3C2D-1E0F-4A9B-8C7D-6E5F4A3B2C1D}";
         return Input{a, {ethernet_device(a)}, {default_v6("fe80::1", 15), default_v4("10.9.9.9", 3)}};
       },
       {"Carrier", 0.98, 0, 12.5, {kReasonPhysical, kReasonHardware}, false, true}},
  };
  return table;
}

TEST(AssessAdapter, ScoresReasonsAndRoles) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Input in = c.input();
    const AdapterAssessment a = assess_adapter(in.adapter, device_map(in.devices), in.routes);
    EXPECT_EQ(a.role, c.expected.role);
    // Confidences such as 0.81 have no exact binary form, hence the comparison with a small
    // tolerance. The scores are multiples of 0.25 and exact.
    EXPECT_DOUBLE_EQ(a.confidence, c.expected.confidence);
    EXPECT_DOUBLE_EQ(a.tunnel_score, c.expected.tunnel_score);
    EXPECT_DOUBLE_EQ(a.carrier_score, c.expected.carrier_score);
    EXPECT_EQ(a.reasons, c.expected.reasons);
    EXPECT_EQ(a.is_virtual, c.expected.is_virtual);
    EXPECT_EQ(a.physical, c.expected.physical);
    EXPECT_EQ(a.name, in.adapter.friendly_name);
    EXPECT_EQ(a.if_index, in.adapter.if_index);
  }
}

TEST(AssessAdapter, CopiesTheDeviceIdentityAndRouteFlags) {
  const Adapter a = ethernet();
  const AdapterAssessment r = assess_adapter(a, device_map({ethernet_device(a)}), {default_v4("192.168.1.1", 7)});
  EXPECT_EQ(r.service, "e1dexpress");
  EXPECT_EQ(r.provider, "Intel");
  EXPECT_EQ(r.inf_path, "oem12.inf");
  EXPECT_EQ(r.driver_version, "12.19.1.37");
  EXPECT_EQ(r.pnp_instance_id, "PCI\\VEN_8086&DEV_15BC&SUBSYS_0000\\3&11583659&0&FE");
  EXPECT_TRUE(r.has_default_route_v4);
  EXPECT_FALSE(r.has_default_route_v6);
  EXPECT_TRUE(r.has_conventional_gateway);
  EXPECT_EQ(r.fake_ip_addresses, "");
}

TEST(AssessAdapter, WithoutADeviceEntryTheIdentityIsEmpty) {
  const Adapter a = wintun();
  // The same adapter and route score 19.5 in the table above. Without the entry the identity match
  // is lost too, and only the 6 for the fake address remains.
  const AdapterAssessment r = assess_adapter(a, {}, {default_v4("0.0.0.0", 21)});
  EXPECT_EQ(r.service, "");
  EXPECT_EQ(r.provider, "");
  EXPECT_EQ(r.pnp_instance_id, "");
  EXPECT_FALSE(r.physical.has_value());
  // Not virtual without an entry, so the two default-route signals stay off.
  EXPECT_FALSE(r.is_virtual);
  EXPECT_EQ(r.reasons, (std::vector<std::string>{kReasonFakeAddress}));
  EXPECT_EQ(r.role, "SuspectedTunnel");  // T = 6 with a default route
}

TEST(AssessAdapter, FindsTheDeviceOfALowerCaseGuid) {
  Adapter a = ethernet();
  a.guid = "{6c0dcf4a-2f53-4a1e-8b71-2b6f1a3c4d5e}";
  PnpNetDevice d = ethernet_device(a);
  // The two guids differ only in letter case. An exact comparison would find no entry and leave
  // physical empty.
  d.net_cfg_instance_id = "{6C0DCF4A-2F53-4A1E-8B71-2B6F1A3C4D5E}";
  const AdapterAssessment r = assess_adapter(a, device_map({d}), {default_v4("192.168.1.1", 7)});
  EXPECT_EQ(r.service, "e1dexpress");
  EXPECT_EQ(r.physical, std::optional<bool>(true));
  EXPECT_EQ(r.role, "Carrier");
}

TEST(AssessAdapter, RouteFlagsFollowTheFamilyIndexes) {
  struct RouteCase {
    const char* name;
    std::vector<RouteEntry> routes;
    bool v4, v6, conventional;
  };
  const std::vector<RouteCase> table = {
      {"IPv4 via a gateway", {default_v4("192.168.1.1", 7)}, true, false, true},
      {"IPv4 on-link only", {default_v4("0.0.0.0", 7)}, true, false, false},
      {"IPv4 with an empty next hop", {default_v4("", 7)}, true, false, false},
      {"IPv6 on-link, IPv4 via a gateway", {default_v6("::", 11), default_v4("192.168.1.1", 7)}, true, true, true},
      {"IPv6 via a link-local router only", {default_v6("fe80::1", 11)}, false, true, true},
      {"IPv6 row naming the IPv4 index is another interface's", {default_v6("fe80::1", 7)}, false, false, false},
      {"a more specific route is no default route", {route_v4("0.0.0.0", 1, "192.168.1.1", 7)}, false, false, false},
      {"a default destination in the other table is no default route", {route_v6("0.0.0.0", 0, "::", 11)}, false,
       false, false},
  };
  Adapter a = ethernet(7);
  // Different indexes for the two families show which one was matched: IPv4 routes go by 7, IPv6
  // routes by 11.
  a.ipv6_if_index = 11;
  for (const RouteCase& c : table) {
    SCOPED_TRACE(c.name);
    const AdapterAssessment r = assess_adapter(a, {}, c.routes);
    EXPECT_EQ(r.has_default_route_v4, c.v4);
    EXPECT_EQ(r.has_default_route_v6, c.v6);
    EXPECT_EQ(r.has_conventional_gateway, c.conventional);
  }
}

TEST(AssessAdapter, InstanceIdPatternsNeedTheirEnumeratorAndItsBackslash) {
  // A device that claims the physical flag: only the root pattern can make
  // it virtual, and only the PCI/USB pattern earns the hardware bonus.
  struct IdCase {
    const char* instance_id;
    bool is_virtual;
    bool hardware;
  };
  // Matching ignores case and starts at the beginning of the id, so ROOT inside "X\ROOT\0" does
  // not count, while the HTREE root does.
  const std::vector<IdCase> table = {
      {"ROOT\\NET\\0000", true, false},
      {"root\\net\\0000", true, false},
      {"SWD\\MSRRAS\\MS_NDISWANIP", true, false},
      {"HTREE\\ROOT\\0", true, false},
      {"ROOTED\\NET\\0", false, false},
      {"ROOT", false, false},
      {"X\\ROOT\\0", false, false},
      {"PCI\\VEN_8086&DEV_15BC\\01", false, true},
      {"usb\\VID_0BDA&PID_8153\\01", false, true},
      {"PCIE\\VEN_1\\01", false, false},
      {"ACPI\\PNP0C14\\0", false, false},
      {"BTH\\MS_BTHPAN\\7", false, false},
  };
  // This interface type earns no media points and no routes are passed, so the scores below come
  // from the device entry alone.
  const Adapter a = make_adapter("Card", 26, kIfPropVirtual);
  for (const IdCase& c : table) {
    SCOPED_TRACE(c.instance_id);
    const AdapterAssessment r = assess_adapter(a, device_map({plain_device(a, c.instance_id, kNcfPhysical)}), {});
    EXPECT_EQ(r.is_virtual, c.is_virtual);
    std::vector<std::string> reasons{kReasonPhysical};
    if (c.hardware) reasons.emplace_back(kReasonHardware);
    EXPECT_EQ(r.reasons, reasons);
    // The physical flag gives 7 and hardware 2.5 more. Rows made virtual by their id keep the 7.
    EXPECT_DOUBLE_EQ(r.carrier_score, c.hardware ? 9.5 : 7);
  }
}

TEST(AssessAdapter, AddressListsAreTextual) {
  Adapter a = make_adapter("Test", 30, kIfPropVirtual);
  a.ipv4_addresses = {{"10.0.0.2", 8}, {"198.19.255.1", 15}};
  a.ipv6_addresses = {{"fdfe:dcba:9876::1", 126}, {"fd00::1", 64}};
  // The short ::1 is recognised as loopback, but the same address written in full is not, because
  // the text is compared and not the parsed value.
  a.dns_servers = {"198.18.0.2", "::1", "0:0:0:0:0:0:0:1", "127.53.0.1", "fdfe::53"};
  const AdapterAssessment r = assess_adapter(a, {}, {});
  EXPECT_EQ(r.fake_ip_addresses, "198.19.255.1, fdfe:dcba:9876::1");
  EXPECT_EQ(r.fake_ip_dns, "198.18.0.2, fdfe::53");
  EXPECT_EQ(r.loopback_dns, "::1, 127.53.0.1");
  EXPECT_EQ(r.reasons, (std::vector<std::string>{kReasonFakeAddress, kReasonFakeDns, kReasonLoopbackDns}));
  // A signal counts once however many addresses raise it: two of each kind still give 6 + 5 +
  // 0.75.
  EXPECT_DOUBLE_EQ(r.tunnel_score, 11.75);
}

// Tunnel comes first and needs a high T with a clear lead: 7 against 5 passes, 7 against 5.5 does
// not. Next, with a default route, a sufficient T that is not below Kd gives SuspectedTunnel.
// Carrier by score follows, where Kd = 5 is enough if it beats T. What remains with a route is
// decided by is_virtual and then by media; without a route it is Other.
TEST(DecideAdapterRole, FirstRuleThatHolds) {
  struct Row {
    double t, kd;
    bool route, is_virtual;
    const char* media;
    const char* role;
    double confidence;
  };
  // The caps are 0.98 for Tunnel and Carrier and 0.79 for SuspectedTunnel. T = 30 would give 0.74
  // + 0.02 * 30 = 1.34, and T = 20 would give 0.5 + 0.035 * 20 = 1.2.
  const std::vector<Row> table = {
      {7, 5, false, false, "IfType 53", "Tunnel", 0.88},
      {7, 5.5, false, false, "IfType 53", "Other", 0.35},         // T = Kd + 1.5 without a route
      {7, 5.5, true, false, "IfType 53", "SuspectedTunnel", 0.75},  // 0.745 rounded up
      {30, 0, true, true, "IP", "Tunnel", 0.98},                  // clamped
      {4, 4, true, false, "802.3", "SuspectedTunnel", 0.64},     // tie goes to the tunnel side
      {20, 19, true, false, "IP", "SuspectedTunnel", 0.79},       // clamped
      {3.5, 4, true, false, "802.3", "Carrier", 0.68},            // rule 6
      {4, 5, true, false, "802.3", "Carrier", 0.81},              // rule 3, 0.805 rounded up
      {5, 5, false, false, "802.3", "Other", 0.35},               // Kd = T is never rule 3
      {0, 13.5, true, false, "802.3", "Carrier", 0.98},           // 1.0175 clamped
      {3, 4, true, true, "802.3", "AmbiguousRoute", 0.45},        // rule 5 before the media rule
      {0.75, 1, true, false, "Native 802.11", "Carrier", 0.68},
      {0, 1, true, false, "Loopback", "AmbiguousRoute", 0.45},   // rule 7
      {0, 0, false, true, "802.3", "Other", 0.35},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(testing::Message() << "T=" << row.t << " Kd=" << row.kd << " route=" << row.route);
    const AdapterRoleDecision d = decide_adapter_role(row.t, row.kd, row.route, row.is_virtual, row.media);
    EXPECT_EQ(d.role, row.role);
    // Halves go up at two decimals. Values like 0.745 and 0.805 are not exact in binary, so
    // rounding the raw double could land on either side.
    EXPECT_DOUBLE_EQ(d.confidence, row.confidence);
  }
}

TEST(AdapterAssessmentPredicates, RolesAndAbsentAssessments) {
  EXPECT_TRUE(is_tunnel_like_role("Tunnel"));
  EXPECT_TRUE(is_tunnel_like_role("SuspectedTunnel"));
  EXPECT_FALSE(is_tunnel_like_role("tunnel"));
  EXPECT_FALSE(is_tunnel_like_role("Tunnel "));
  EXPECT_FALSE(is_tunnel_like_role(""));

  AdapterAssessment a = default_adapter_assessment();
  EXPECT_EQ(a.role, "");
  EXPECT_FALSE(a.physical.has_value());
  // A null assessment answers nullopt and not false, so a caller can tell unknown from no.
  EXPECT_EQ(assessment_is_tunnel_like(nullptr), std::nullopt);
  EXPECT_EQ(assessment_is_carrier(nullptr), std::nullopt);
  // An assessment with an empty role exists, so its answer is a definite false.
  EXPECT_EQ(assessment_is_carrier(&a), std::optional<bool>(false));
  a.role = "Carrier";
  EXPECT_EQ(assessment_is_carrier(&a), std::optional<bool>(true));
  EXPECT_EQ(assessment_is_tunnel_like(&a), std::optional<bool>(false));
  a.role = "SuspectedTunnel";
  EXPECT_EQ(assessment_is_tunnel_like(&a), std::optional<bool>(true));
}

}  // namespace
}  // namespace qv
