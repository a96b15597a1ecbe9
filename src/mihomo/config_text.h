// Options of a proxy core's command line and top-level keys of its YAML
// configuration, read by line patterns (no YAML parser: only the few
// values the collector needs, never anything nested).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Trimmed; one pair of matching double or single quotes around the text
// removed. No escapes are processed.
std::string yaml_unquote(std::string_view text);

// The unquoted value of the first line "key: value" that starts at the
// first column; "" when no line has the key. A comment after the value
// stays part of it; a key whose value is a nested block gives "".
std::string yaml_top_level_value(const std::vector<std::string>& lines, std::string_view key);

// The value of "-name value", "--name value" or "--name=value" (a value in
// double quotes may hold blanks) where the option starts the text or
// follows white space; "" when the command line has no such option.
std::string cmdline_option_value(std::string_view command_line, std::string_view name);

// The command line with the value of every such option replaced by "***"
// (quotes kept around a quoted value).
std::string redact_cmdline_option(std::string_view command_line, std::string_view name);

}  // namespace qv
