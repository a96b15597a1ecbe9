/*
 * Forwards to the full process query and keeps just two texts, dropping name and pid.
 */
#include "win/process_lookup.h"

#include "win/processes.h"

namespace qv {

std::pair<std::string, std::string> process_path_and_cmdline(std::uint32_t pid) {
  auto process = query_process_image(pid);
  if (!process) return {};
  return {std::move(process->image_path), std::move(process->command_line)};
}

}  // namespace qv
