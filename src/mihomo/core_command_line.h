// The options a mihomo or clash core takes from its command line ("-d",
// "-f", "ext-ctl", "external-controller", "secret"), and the command line
// as the program keeps and shows it: without the controller secret.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The value of "-name value", "--name value" or "--name=value" (a value in
// double quotes may hold blanks) where the option starts the text or
// follows white space; "" when the command line has no such option.
std::string cmdline_option_value(std::string_view command_line, std::string_view name);

// The command line with the value of every such option replaced by "***"
// (quotes kept around a quoted value).
std::string redact_cmdline_option(std::string_view command_line, std::string_view name);

// The command line with the value of every "secret" option, and then every
// other copy of the secret (when it is not empty), replaced by "***".
std::string redact_secret(std::string_view command_line, std::string_view secret);

}  // namespace qv
