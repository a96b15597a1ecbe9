// Processes: the system snapshot and one process's image and command line.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "win/table_records.h"

namespace qv {

// The process snapshot in system order: name (as the system gives it, with
// its ".exe") and pid; image path and command line "".
std::vector<ProcessEntry> snapshot_processes();

// Absent only when the process cannot be opened; parts the system refuses
// are "". The name is the file-name part of the image path.
std::optional<ProcessEntry> query_process_image(std::uint32_t pid);

}  // namespace qv
