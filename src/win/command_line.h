// Command lines for CreateProcessW, quoted so that the child's argument
// parser (CommandLineToArgvW and the C runtimes) reads back exactly the
// arguments given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One argument: unchanged when it is non-empty and holds no blank, tab,
// line end or double quote; otherwise in double quotes, with the
// backslashes before a quote (and before the closing quote) doubled and
// every quote escaped.
std::string quote_command_argument(std::string_view argument);

// The program path in double quotes followed by the quoted arguments,
// joined with single blanks.
std::string build_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace qv
