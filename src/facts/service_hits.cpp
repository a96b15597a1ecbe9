/*
 * Tests the joined identity text of each service against one product pattern, compiled on first
 * use and shared by later calls.
 */
#include "facts/service_hits.h"

#include <optional>

#include "util/regex.h"

namespace qv {

namespace {

// "sing.?box" allows at most one character in the gap, so "singbox", "sing-box" and "sing box" all
// match.
constexpr std::string_view kNetworkProductPattern =
    "(?i)(wintun|windivert|tap0901|tap-windows|wireguard|openvpn|openconnect|tun2socks|tailscale|zerotier|mihomo|"
    "clash|sing.?box|v2ray|xray|hysteria|shadowsocks|trojan|naive|gost|proxifier|hiddify|warp-svc)";

const std::optional<Regex>& network_product_regex() {
  static const std::optional<Regex> regex = regex_compile(kNetworkProductPattern);
  return regex;
}

}  // namespace

bool service_names_network_product(const ServiceEntry& service) {
  const auto& regex = network_product_regex();
  // One product word in any of the three fields is enough, so a service with a neutral name is
  // still found by its path.
  return regex && regex_search(*regex, service.name + " " + service.display_name + " " + service.binary_path);
}

std::vector<ServiceEntry> network_product_hits(const std::vector<ServiceEntry>& services) {
  std::vector<ServiceEntry> hits;
  for (const ServiceEntry& service : services)
    if (service_names_network_product(service)) hits.push_back(service);
  return hits;
}

}  // namespace qv
