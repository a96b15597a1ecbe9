#include "win/processes.h"

namespace qv {

std::vector<ProcessEntry> snapshot_processes() { return {}; }
std::optional<ProcessEntry> query_process_image(std::uint32_t pid) {
  (void)pid;
  return std::nullopt;
}

}  // namespace qv
