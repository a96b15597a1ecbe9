/*
 * Weighs evidence about one network adapter into two competing scores, tunnel and carrier, and
 * turns them into a role with a confidence. The assessment gathers device data, default routes,
 * name patterns and addresses first, because the scoring steps combine them. The decision function
 * sees only the scores and three facts, so its thresholds can be followed without an adapter. The
 * small predicates at the end read the stored role back.
 */
#include "facts/adapter_assessment.h"

#include <algorithm>

#include "util/ip_address.h"
#include "util/numbers.h"
#include "util/regex.h"
#include "util/text_functions.h"
#include "util/unicode_text.h"
#include "win/adapter_lookup.h"

namespace qv {

namespace {

// Each backslash below is one character of the pattern: "\\\\" ends the
// root and hardware patterns in one escaped literal backslash.
constexpr std::string_view kRootEnumeratorPattern = "(?i)^(ROOT|SWD|HTREE)\\\\";
constexpr std::string_view kHardwareEnumeratorPattern = "(?i)^(PCI|USB)\\\\";
constexpr std::string_view kBridgedIdentityPattern =
    "(?i)VMware|VirtualBox|Hyper-V|vEthernet|Docker|WSL|Npcap|Loopback|Bluetooth.*PAN";
constexpr std::string_view kCarrierIdentityPattern =
    "(?i)\\b(PPP|RAS|RNDIS|WWAN|LTE|5G|cellular|mobile broadband)\\b|USB.*tether";
// "tap0901" stands outside the word-bounded group because \bTAP\b cannot match it: the digit after
// "tap" leaves no word boundary there.
constexpr std::string_view kTunnelIdentityPattern =
    "(?i)\\b(TUN|TAP|Wintun|WireGuard|Tailscale|ZeroTier|OpenVPN|VPN|Mihomo|Clash|sing[- ]?box|v2ray|xray|"
    "tun2socks|WinDivert|redirect|packet[ -]?filter)\\b|tap0901";

bool is_loopback_dns_text(std::string_view text) { return starts_with(text, "127.") || text == "::1"; }

// An empty hop and the all-zero address of the route's own family both mean that no gateway is
// named. The comparison is on the stored text.
bool has_real_next_hop(const RouteEntry& route) {
  if (route.next_hop.empty()) return false;
  return route.family == AddressFamily::IPv4 ? route.next_hop != "0.0.0.0" : route.next_hop != "::";
}

}  // namespace

std::uint32_t adapter_route_index(const Adapter& adapter, AddressFamily family) {
  return family == AddressFamily::IPv6 ? adapter.ipv6_if_index : adapter.if_index;
}

AdapterAssessment assess_adapter(const Adapter& adapter, const PnpDeviceMap& devices,
                                 const std::vector<RouteEntry>& routes) {
  AdapterAssessment a;
  a.name = adapter.friendly_name;
  a.if_index = adapter.if_index;

  // 1. Device-manager entry under the upper-cased GUID.
  const PnpNetDevice* device = nullptr;
  // The pointer refers into the caller's map and is used only within this call; the fields needed
  // later are copied into the result.
  if (auto it = devices.find(to_upper_unicode(adapter.guid)); it != devices.end()) device = &it->second;
  const bool found = device != nullptr;
  const std::uint32_t characteristics = found ? device->characteristics : 0;
  if (found) {
    a.service = device->service;
    a.provider = device->provider;
    a.inf_path = device->inf_path;
    a.driver_version = device->driver_version;
    a.pnp_instance_id = device->instance_id;
  }

  // 2. Identity text and media name.
  const std::string identity = adapter.friendly_name + " " + adapter.description + " " + a.service + " " +
                               a.provider + " " + a.inf_path;
  const std::string media = media_type_name(adapter);
  const bool wired_or_wireless = media == "802.3" || media == "Native 802.11";

  // 3. Default routes of this adapter.
  bool conventional_v4 = false;
  bool conventional_v6 = false;
  for (const RouteEntry& route : routes) {
    // The index is chosen per row, by the row's family, so an adapter whose IPv4 and IPv6 indexes
    // differ is matched correctly in both tables.
    if (!is_default_route(route) || route.if_index != adapter_route_index(adapter, route.family)) continue;
    if (route.family == AddressFamily::IPv4) {
      a.has_default_route_v4 = true;
      conventional_v4 = conventional_v4 || has_real_next_hop(route);
    } else {
      a.has_default_route_v6 = true;
      conventional_v6 = conventional_v6 || has_real_next_hop(route);
    }
  }
  a.has_conventional_gateway = conventional_v4 || conventional_v6;
  const bool has_default_route = a.has_default_route_v4 || a.has_default_route_v6;

  // 4. and 5. Device flags and identity patterns.
  if (found) a.physical = (characteristics & kNcfPhysical) != 0;
  // Needs the found test: without an entry the characteristics are 0, and the missing physical bit
  // would otherwise make every unlisted adapter virtual.
  const bool marked_non_physical = found && (characteristics & kNcfPhysical) == 0;
  const bool root_enumerated = regex_is_match(kRootEnumeratorPattern, a.pnp_instance_id);
  const bool bridged = regex_is_match(kBridgedIdentityPattern, identity);
  const bool carrier_identity = regex_is_match(kCarrierIdentityPattern, identity);
  a.is_virtual = (characteristics & kNcfVirtual) != 0 || root_enumerated || marked_non_physical;

  // 6. Fake-IP and loopback address lists.
  std::vector<std::string> fake_addresses;
  for (const auto& [text, prefix] : adapter.ipv4_addresses)
    if (is_fake_ip(text)) fake_addresses.push_back(text);
  for (const auto& [text, prefix] : adapter.ipv6_addresses)
    if (is_fake_ip(text)) fake_addresses.push_back(text);
  std::vector<std::string> dns = adapter.dns_servers;
  dns.erase(std::unique(dns.begin(), dns.end()), dns.end());
  std::vector<std::string> fake_dns;
  std::vector<std::string> loopback_dns;
  for (const std::string& server : dns) {
    if (is_fake_ip(server)) fake_dns.push_back(server);
    if (is_loopback_dns_text(server)) loopback_dns.push_back(server);
  }
  a.fake_ip_addresses = join(fake_addresses, ", ");
  a.fake_ip_dns = join(fake_dns, ", ");
  a.loopback_dns = join(loopback_dns, ", ");

  // 7. Tunnel score.
  double t = 0;
  // Adds the weight and its reason together, so each tunnel point can be explained. On the carrier
  // side, the points for wired or wireless media and for owning a default route leave no reason.
  auto tunnel = [&](double weight, const char* reason) {
    t += weight;
    a.reasons.emplace_back(reason);
  };
  if (media == "IP") tunnel(6, "MediaType=IP");
  if (regex_is_match(kTunnelIdentityPattern, identity)) tunnel(8, "tunnel/VPN identity in adapter, service or driver");
  if (!fake_addresses.empty()) tunnel(6, "198.18/15 or fdfe:: style interface address");
  if (!fake_dns.empty()) tunnel(5, "198.18/15 or fdfe:: style DNS");
  if (!loopback_dns.empty()) tunnel(0.75, "loopback DNS (weak signal)");
  // Bridged adapters are left out here and earn carrier points for their default route below.
  // Example: a virtual adapter with media "IP", a default route without next hop and no pattern
  // match gets 6 + 4 + 1.5 = 11.5 against a carrier score of 1, so it becomes a Tunnel with
  // confidence 0.97.
  if (has_default_route && a.is_virtual && !carrier_identity && !bridged)
    tunnel(4, "virtual/non-physical adapter owns default route");
  if (has_default_route && a.is_virtual && !carrier_identity && !a.has_conventional_gateway)
    tunnel(1.5, "default route without conventional gateway");

  // 8. Carrier score.
  double k = 0;
  if (found && (characteristics & kNcfPhysical) != 0) {
    k += 7;
    a.reasons.emplace_back("Win32_NetworkAdapter.PhysicalAdapter=true");
  }
  if (wired_or_wireless) k += 2;
  // The instance id is empty without a device entry, and a non-physical one is excluded, so these
  // 2.5 points only ever come on top of the 7 for a physical device.
  if (regex_is_match(kHardwareEnumeratorPattern, a.pnp_instance_id) && !marked_non_physical) {
    k += 2.5;
    a.reasons.emplace_back("hardware-enumerated PCI/USB network device");
  }
  if (carrier_identity) {
    k += 5;
    a.reasons.emplace_back("PPP/RNDIS/WWAN carrier identity");
  }
  if (has_default_route && bridged) {
    k += 4;
    a.reasons.emplace_back("known virtual/bridged carrier identity");
  }

  // 9. and 10. Scores and the decision on the unrounded values.
  const double kd = has_default_route ? k + 1 : k;
  a.tunnel_score = round2(t);
  a.carrier_score = round2(kd);
  const AdapterRoleDecision decision = decide_adapter_role(t, kd, has_default_route, a.is_virtual, media);
  a.role = decision.role;
  a.confidence = decision.confidence;
  return a;
}

AdapterRoleDecision decide_adapter_role(double t, double kd, bool has_default_route, bool is_virtual,
                                        std::string_view media) {
  AdapterRoleDecision d;
  double confidence = 0;
  if (t >= 7 && t > kd + 1.5) {
    d.role = adapter_role::kTunnel;
    confidence = std::min(0.02 * t + 0.74, 0.98);
  } else if (has_default_route && t >= 4 && t >= kd) {
    d.role = adapter_role::kSuspectedTunnel;
    confidence = std::min(0.035 * t + 0.5, 0.79);
  } else if (kd >= 5 && kd > t) {
    d.role = adapter_role::kCarrier;
    confidence = std::min(0.025 * kd + 0.68, 0.98);
  } else if (!has_default_route) {
    d.role = adapter_role::kOther;
    confidence = 0.35;
  } else if (is_virtual) {
    // Tested before the media name, so a virtual adapter is not taken for a carrier merely because
    // it reports Ethernet or Wi-Fi.
    d.role = adapter_role::kAmbiguousRoute;
    confidence = 0.45;
  } else if (media == "802.3" || media == "Native 802.11") {
    // Catches plain adapters with little evidence: Ethernet with a default route but no device
    // entry scores only 2 + 1 = 3, below the carrier threshold of 5, and still counts as carrier
    // at 0.68.
    d.role = adapter_role::kCarrier;
    confidence = 0.68;
  } else {
    d.role = adapter_role::kAmbiguousRoute;
    confidence = 0.45;
  }
  d.confidence = round2(confidence);
  return d;
}

AdapterAssessment default_adapter_assessment() { return AdapterAssessment{}; }

bool is_tunnel_like_role(std::string_view role) {
  return role == adapter_role::kTunnel || role == adapter_role::kSuspectedTunnel;
}

// Empty means there is no assessment to judge, which callers can tell apart from a definite false.
std::optional<bool> assessment_is_tunnel_like(const AdapterAssessment* assessment) {
  if (!assessment) return std::nullopt;
  return is_tunnel_like_role(assessment->role);
}

std::optional<bool> assessment_is_carrier(const AdapterAssessment* assessment) {
  if (!assessment) return std::nullopt;
  return assessment->role == adapter_role::kCarrier;
}

}  // namespace qv
