#include "win/icmp.h"

namespace qv {

PingResult icmp_echo_rtt(std::string_view target) {
  (void)target;
  return PingResult{false, -1};
}

}  // namespace qv
