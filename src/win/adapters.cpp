#include "win/adapters.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <cstring>
#include <vector>

#include "util/text_functions.h"
#include "win/adapter_lookup.h"
#include "win/route_selection.h"
#include "win/route_table.h"
#include "win/sockaddr_convert.h"
#include "win/win_text.h"

namespace qv {

namespace {

constexpr ULONG kAdapterFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_INCLUDE_PREFIX |
                                GAA_FLAG_INCLUDE_GATEWAYS;
static_assert(kAdapterFlags == 0x96);
constexpr ULONG kFirstBufferSize = 32768;
constexpr int kBufferRetries = 3;

void append_unique_address(std::vector<std::string>& list, const SOCKET_ADDRESS& address) {
  const std::optional<SocketAddress> converted = sockaddr_to_socketaddr(address.lpSockaddr);
  if (!converted) return;
  std::string text = format_ip(converted->address);
  if (!list_contains_str(list, text)) list.push_back(std::move(text));
}

bool all_zero(const IpAddress& address) {
  for (std::uint8_t b : address.bytes)
    if (b != 0) return false;
  return true;
}

Adapter adapter_from_entry(const IP_ADAPTER_ADDRESSES& entry) {
  Adapter out;
  out.friendly_name = wide_ptr_to_string(entry.FriendlyName);
  out.description = wide_ptr_to_string(entry.Description);
  out.mac = format_mac(entry.PhysicalAddress, entry.PhysicalAddressLength);
  for (const IP_ADAPTER_UNICAST_ADDRESS* u = entry.FirstUnicastAddress; u; u = u->Next) {
    const std::optional<SocketAddress> converted = sockaddr_to_socketaddr(u->Address.lpSockaddr);
    if (!converted) continue;
    auto& list = converted->address.v6 ? out.ipv6_addresses : out.ipv4_addresses;
    list.emplace_back(format_ip(converted->address), u->OnLinkPrefixLength);
  }
  for (const IP_ADAPTER_DNS_SERVER_ADDRESS* d = entry.FirstDnsServerAddress; d; d = d->Next)
    append_unique_address(out.dns_servers, d->Address);
  for (const IP_ADAPTER_GATEWAY_ADDRESS* g = entry.FirstGatewayAddress; g; g = g->Next)
    append_unique_address(out.gateways, g->Address);
  if (const std::optional<SocketAddress> dhcp = sockaddr_to_socketaddr(entry.Dhcpv4Server.lpSockaddr);
      dhcp && !dhcp->address.v6 && !all_zero(dhcp->address))
    out.dhcpv4_server = format_ip(dhcp->address);
  GUID guid{};
  if (ConvertInterfaceLuidToGuid(&entry.Luid, &guid) == NO_ERROR) {
    GuidFields fields{guid.Data1, guid.Data2, guid.Data3, {}};
    std::memcpy(fields.data4.data(), guid.Data4, 8);
    out.guid = format_guid_registry(fields);
  }
  out.luid = entry.Luid.Value;
  out.transmit_link_speed = entry.TransmitLinkSpeed;
  out.if_index = entry.IfIndex;
  out.ipv6_if_index = entry.Ipv6IfIndex;
  out.if_type = entry.IfType;
  out.mtu = entry.Mtu;
  out.ipv4_metric = entry.Ipv4Metric;
  out.ipv6_metric = entry.Ipv6Metric;
  out.oper_up = entry.OperStatus == IfOperStatusUp;
  out.dhcp_enabled = (entry.Flags & IP_ADAPTER_DHCP_ENABLED) != 0;
  return out;
}

}  // namespace

std::vector<Adapter> list_adapters() { return list_adapters_with_first_buffer(kFirstBufferSize); }

std::vector<Adapter> list_adapters_with_first_buffer(std::uint32_t first_buffer_bytes) {
  // The list can grow between the size answer and the next call, so a
  // too-small buffer is retried (a few times) with the size the call asks for.
  ULONG size = first_buffer_bytes;
  std::vector<std::uint64_t> buffer;  // 8-byte aligned for the entries
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt <= kBufferRetries && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
    size = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
    result = GetAdaptersAddresses(AF_UNSPEC, kAdapterFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  std::vector<Adapter> out;
  if (result != NO_ERROR) return out;
  for (const auto* entry = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); entry; entry = entry->Next)
    out.push_back(adapter_from_entry(*entry));
  return out;
}

std::optional<Adapter> query_adapter_by_ifindex(std::uint32_t if_index) {
  const std::vector<Adapter> adapters = list_adapters();
  const Adapter* found = find_adapter_for_interface(adapters, if_index);
  if (!found) return std::nullopt;
  return *found;
}

namespace {

// GetBestRoute2 toward the destination: NO_ERROR with the route in out, or
// the system's error (ERROR_NOT_SUPPORTED where it has no route lookup).
DWORD system_best_route(const IpAddress& destination, std::optional<BestRoute>& out) {
  SOCKADDR_INET target{};
  if (destination.v6) {
    target.Ipv6.sin6_family = AF_INET6;
    std::memcpy(&target.Ipv6.sin6_addr, destination.bytes.data(), 16);
  } else {
    target.Ipv4.sin_family = AF_INET;
    std::memcpy(&target.Ipv4.sin_addr, destination.bytes.data(), 4);
  }
  MIB_IPFORWARD_ROW2 row{};
  SOCKADDR_INET source{};
  const DWORD result = GetBestRoute2(nullptr, 0, nullptr, &target, 0, &row, &source);
  if (result == NO_ERROR)
    out = BestRoute{sockaddr_inet_text(row.NextHop), sockaddr_inet_text(source), row.InterfaceIndex,
                    destination.family()};
  return result;
}

}  // namespace

std::optional<BestRoute> best_route_for(const IpAddress& destination) {
  std::optional<BestRoute> route;
  const DWORD result = system_best_route(destination, route);
  if (result == ERROR_NOT_SUPPORTED) {
    // Wine has no route lookup of its own (GetBestRoute2 answers
    // ERROR_NOT_SUPPORTED): choose from the route table and the adapters
    // the way the system does.
    return select_best_route(destination, list_routes(), list_adapters());
  }
  return route;
}

std::vector<std::optional<Adapter>> route_adapters_toward(const std::vector<IpAddress>& destinations) {
  std::vector<std::optional<Adapter>> out;
  out.reserve(destinations.size());
  if (destinations.empty()) return out;
  const std::vector<Adapter> adapters = list_adapters();
  std::optional<std::vector<RouteEntry>> routes;  // read once, and only for the stand-in lookup
  for (const IpAddress& destination : destinations) {
    std::optional<BestRoute> route;
    if (system_best_route(destination, route) == ERROR_NOT_SUPPORTED) {
      if (!routes) routes = list_routes();
      route = select_best_route(destination, *routes, adapters);
    }
    const Adapter* adapter = route ? find_adapter_for_interface(adapters, route->if_index) : nullptr;
    out.push_back(adapter ? std::optional<Adapter>(*adapter) : std::nullopt);
  }
  return out;
}

}  // namespace qv
