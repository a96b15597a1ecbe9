#include "win/command_runner.h"

namespace qv {

std::string run_netsh(std::string_view a, std::string_view b, std::string_view c) {
  (void)a;
  (void)b;
  (void)c;
  return {};
}

}  // namespace qv
