// A process's image path and command line, for callers that need no name.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace qv {

// (image path, command line) of the process; both "" when it cannot be
// opened (it ended, or access is denied).
std::pair<std::string, std::string> process_path_and_cmdline(std::uint32_t pid);

}  // namespace qv
