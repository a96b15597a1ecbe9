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
// The option must begin an argument as the core splits its command line
// (util/command_line_split.h): text inside the program's quoted path or
// inside another argument's quotes is no option, nor is the argument after
// an option that takes a value. Where the arguments give the first value
// longer than that text (an argument quoted as a whole, escaped quotes),
// the value is the argument's as the core reads it.
std::string cmdline_option_value(std::string_view command_line, std::string_view name);

// The command line with the value of every such option, read either way,
// replaced by "***" (quotes kept around a quoted value; every other
// argument reads as before).
std::string redact_cmdline_option(std::string_view command_line, std::string_view name);

// The command line with the value of every "secret" option masked, and
// every other copy of the secret given and of the value read: in the text
// and in each argument as the core reads it.
std::string redact_secret(std::string_view command_line, std::string_view secret);

}  // namespace qv
