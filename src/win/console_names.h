// The pipe names of MSYS and Cygwin pseudo-terminals.
#pragma once

#include <string_view>

namespace qv {

// The part after the last backslash begins with "msys-" or "cygwin-" and
// contains "-pty".
bool is_msys_pty_pipe_name(std::string_view name);

}  // namespace qv
