// Broken invariants end the process at once.
#pragma once

#include <string_view>

namespace qv {

// Writes the fault message to standard error and ends the process with no
// further step.
[[noreturn]] void fatal_fault(std::string_view message);

}  // namespace qv
