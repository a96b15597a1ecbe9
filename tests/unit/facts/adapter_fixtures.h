// Hand-built adapters, devices and routes shared by the facts tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "facts/adapter_assessment.h"
#include "win/adapters.h"
#include "win/table_records.h"

namespace qv::test {

inline constexpr std::uint32_t kIfEthernet = 6;
inline constexpr std::uint32_t kIfWifi = 71;
inline constexpr std::uint32_t kIfLoopback = 24;
inline constexpr std::uint32_t kIfTunnel = 131;
inline constexpr std::uint32_t kIfPropVirtual = 53;
inline constexpr std::uint32_t kIfWwan = 243;

// The base for every fixture here: an adapter that is up, with metric 25 for both address
// families. Addresses, gateways and speed are left for the caller to fill in.
inline Adapter make_adapter(std::string name, std::uint32_t if_index, std::uint32_t if_type) {
  Adapter a;
  a.friendly_name = std::move(name);
  a.if_index = if_index;
  // Both families share one index by default. A test that needs an IPv6-only adapter passes 0 as
  // if_index and then overwrites this field.
  a.ipv6_if_index = if_index;
  a.if_type = if_type;
  // The index becomes the last two digits of the GUID, padded below 10: 7 ends in 07, 21 ends in
  // 21. The form holds for indexes up to 99. Two adapters made with the same index get the same
  // GUID, so a test that needs to tell them apart must set one itself.
  a.guid = "{00000000-0000-0000-0000-0000000000" + std::string(if_index < 10 ? "0" : "") + std::to_string(if_index) + "}";
  a.oper_up = true;
  a.ipv4_metric = 25;
  a.ipv6_metric = 25;
  return a;
}

// A wired PCI network card at 1 Gbit/s with 192.168.1.20/24.
inline Adapter ethernet(std::uint32_t if_index = 7) {
  Adapter a = make_adapter("Ethernet", if_index, kIfEthernet);
  a.description = "Intel(R) Ethernet Connection I219-V";
  a.mac = "00-1A-2B-3C-4D-5E";
  a.ipv4_addresses = {{"192.168.1.20", 24}};
  a.ipv6_addresses = {{"fe80::1c2d:3e4f:5a6b:7c8d", 64}};
  a.gateways = {"192.168.1.1"};
  a.dns_servers = {"192.168.1.1"};
  a.dhcpv4_server = "192.168.1.1";
  a.transmit_link_speed = 1000000000;
  a.dhcp_enabled = true;
  return a;
}

inline PnpNetDevice ethernet_device(const Adapter& a) {
  // The adapter's own GUID goes in first, because device_map files the device under it.
  return PnpNetDevice{a.guid, "PCI\\VEN_8086&DEV_15BC&SUBSYS_0000\\3&11583659&0&FE", "e1dexpress", "Intel",
                      "oem12.inf", "12.19.1.37", kNcfPhysical | 0x80};
}

// A TUN adapter of a proxy core: fake-IP address, on-link default route.
inline Adapter wintun(std::uint32_t if_index = 21) {
  Adapter a = make_adapter("Meta", if_index, kIfPropVirtual);
  a.description = "Meta Tunnel";
  a.ipv4_addresses = {{"198.18.0.1", 30}};
  a.transmit_link_speed = 100000000000ull;
  a.mtu = 9000;
  return a;
}

inline PnpNetDevice wintun_device(const Adapter& a) {
  return PnpNetDevice{a.guid, "SWD\\Wintun\\{6C0DCF4A-2F53-4A1E-8B71-2B6F1A3C4D5E}", "wintun", "WireGuard LLC",
                      "wintun.inf", "0.14.1.0", kNcfVirtual};
}

inline RouteEntry route_v4(std::string destination, std::uint8_t prefix, std::string next_hop, std::uint32_t if_index,
                           std::uint32_t metric = 0) {
  // The initializer follows the field order of RouteEntry, not the parameter order: the prefix
  // comes last, after the family.
  return RouteEntry{std::move(destination), std::move(next_hop), if_index, metric, AddressFamily::IPv4, prefix};
}

inline RouteEntry route_v6(std::string destination, std::uint8_t prefix, std::string next_hop, std::uint32_t if_index,
                           std::uint32_t metric = 0) {
  return RouteEntry{std::move(destination), std::move(next_hop), if_index, metric, AddressFamily::IPv6, prefix};
}

// Prefix 0 makes this a default route. Two /1 routes cover the same addresses without being one.
inline RouteEntry default_v4(std::string next_hop, std::uint32_t if_index, std::uint32_t metric = 0) {
  return route_v4("0.0.0.0", 0, std::move(next_hop), if_index, metric);
}

inline RouteEntry default_v6(std::string next_hop, std::uint32_t if_index, std::uint32_t metric = 0) {
  return route_v6("::", 0, std::move(next_hop), if_index, metric);
}

inline PnpDeviceMap device_map(const std::vector<PnpNetDevice>& devices) {
  PnpDeviceMap map;
  // When two devices carry the same id, the later one in the list replaces the earlier.
  for (const auto& d : devices) map.insert_or_assign(d.net_cfg_instance_id, d);
  return map;
}

}  // namespace qv::test
