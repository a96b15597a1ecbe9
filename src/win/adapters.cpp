#include "win/adapters.h"

namespace qv {

std::vector<Adapter> list_adapters() { return {}; }
std::optional<Adapter> query_adapter_by_ifindex(std::uint32_t if_index) {
  (void)if_index;
  return std::nullopt;
}
std::optional<BestRoute> best_route_for(const IpAddress& destination) {
  (void)destination;
  return std::nullopt;
}

}  // namespace qv
