// External commands: netsh and the shell that opens the report.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Runs System32's netsh with three arguments and returns its decoded
// standard output, or its standard error when the output is blank; "" when
// it cannot run. A command still running after 15 s is ended and gives what
// it printed so far.
std::string run_netsh(std::string_view a, std::string_view b, std::string_view c);

}  // namespace qv
