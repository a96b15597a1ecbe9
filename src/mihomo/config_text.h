// Top-level keys of a proxy core's YAML configuration, read by line
// patterns (no YAML parser: only the few values the collector needs, never
// anything nested).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Trimmed; one pair of matching double or single quotes around the text
// removed. No escapes are processed.
std::string yaml_unquote(std::string_view text);

// The unquoted value (yaml_unquote) with every invalid UTF-8 sequence read
// as U+FFFD. A configuration's text is read as the file's bytes, and only
// the values taken from it are repaired: a line break, a blank, a ":" or
// any other ASCII character is never part of an invalid sequence, so each
// value reads as it would in the text repaired whole.
std::string config_value(std::string_view text);

// White space as the line readers count it: blank, tab, LF, VT, FF, CR.
bool is_yaml_space(char c);

// The value of a line "key: value" that begins with the key (blanks may
// stand before the ":"): the text after the ":" without the white space
// around it. Absent when the line is no such line, or when a line break
// (LF, CR or FF) stands inside its value. Read in one pass, so a long line
// costs no more than its length.
std::optional<std::string_view> yaml_line_value(std::string_view line, std::string_view key);

// A list item "- text" after its indentation: the indentation's length and
// the text after the "-" without the white space around it ("" for a bare
// "-"). Absent when something other than white space follows the "-" at
// once, or when a line break stands inside the text.
struct YamlListItem {
  std::size_t indent = 0;
  std::string_view text;
};
std::optional<YamlListItem> yaml_list_item(std::string_view line);

// The value (config_value) of the first line "key: value" of the text that
// starts at the first column; "" when no line has the key. A comment after
// the value stays part of it; a key whose value is a nested block gives "".
std::string yaml_top_level_value(std::string_view config_text, std::string_view key);

}  // namespace qv
