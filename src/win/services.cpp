#include "win/services.h"

namespace qv {

std::vector<ServiceEntry> list_running_services(std::uint32_t type_mask) {
  (void)type_mask;
  return {};
}

}  // namespace qv
