#include "win/adapter_lookup.h"

#include "util/unicode_text.h"

namespace qv {

const Adapter* find_adapter_by_ifindex(const std::vector<Adapter>& adapters, std::uint32_t if_index) {
  for (const Adapter& adapter : adapters)
    if (adapter.if_index == if_index) return &adapter;
  return nullptr;
}

const Adapter* find_adapter_for_interface(const std::vector<Adapter>& adapters, std::uint32_t if_index) {
  for (const Adapter& adapter : adapters)
    if (adapter.if_index == if_index) return &adapter;
  if (if_index == 0) return nullptr;
  for (const Adapter& adapter : adapters)
    if (adapter.if_index == 0 && adapter.ipv6_if_index == if_index) return &adapter;
  return nullptr;
}

const Adapter* find_adapter_for_route(const std::vector<Adapter>& adapters, const RouteEntry& route) {
  if (route.family == AddressFamily::IPv6) return find_adapter_for_interface(adapters, route.if_index);
  return find_adapter_by_ifindex(adapters, route.if_index);
}

std::string ipv4_address_list_text(const Adapter& adapter) {
  std::vector<std::string> texts;
  texts.reserve(adapter.ipv4_addresses.size());
  for (const auto& entry : adapter.ipv4_addresses) texts.push_back(entry.first);
  return join(texts, ", ");
}

std::string media_type_name(const Adapter& adapter) {
  switch (adapter.if_type) {
    case 6: return "802.3";
    case 71: return "Native 802.11";
    case 24: return "Loopback";
    case 23:
    case 131: return "IP";
    default: return "IfType " + std::to_string(adapter.if_type);
  }
}

}  // namespace qv
