#include "win/adapter_lookup.h"

namespace qv {

const Adapter* find_adapter_for_interface(const std::vector<Adapter>& adapters, std::uint32_t if_index) {
  for (const Adapter& adapter : adapters)
    if (adapter.if_index == if_index) return &adapter;
  if (if_index == 0) return nullptr;
  for (const Adapter& adapter : adapters)
    if (adapter.if_index == 0 && adapter.ipv6_if_index == if_index) return &adapter;
  return nullptr;
}

}  // namespace qv
