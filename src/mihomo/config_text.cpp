#include "mihomo/config_text.h"

#include "util/text_lines.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

bool is_line_break(char c) { return c == '\n' || c == '\r' || c == '\f'; }

// The text without the white space at both ends; absent when a line break
// stands inside what is left.
std::optional<std::string_view> single_line_value(std::string_view text) {
  std::size_t begin = 0;
  // Both trimming loops stop where the ends meet, so a blank text gives an empty value, not an
  // absent one. Trimming comes before the line break check, so the CR or LF that ends a line does
  // no harm.
  std::size_t end = text.size();
  while (begin < end && is_yaml_space(text[begin])) ++begin;
  while (end > begin && is_yaml_space(text[end - 1])) --end;
  const std::string_view value = text.substr(begin, end - begin);
  for (char c : value)
    if (is_line_break(c)) return std::nullopt;
  return value;
}

}  // namespace

bool is_yaml_space(char c) { return is_ascii_space(c); }

std::optional<std::string_view> yaml_line_value(std::string_view line, std::string_view key) {
  if (!starts_with(line, key)) return std::nullopt;
  std::size_t i = key.size();
  while (i < line.size() && is_yaml_space(line[i])) ++i;
  // Requiring the colon here rejects longer keys that merely begin the same: for the key "port",
  // "port-x: 1" stops at the "-".
  if (i >= line.size() || line[i] != ':') return std::nullopt;
  return single_line_value(line.substr(i + 1));
}

std::optional<YamlListItem> yaml_list_item(std::string_view line) {
  std::size_t indent = 0;
  while (indent < line.size() && is_yaml_space(line[indent])) ++indent;
  if (indent >= line.size() || line[indent] != '-') return std::nullopt;
  const std::string_view rest = line.substr(indent + 1);
  // Keeps "---" and "-5" from being read as list items.
  if (!rest.empty() && !is_yaml_space(rest.front())) return std::nullopt;
  const auto text = single_line_value(rest);
  if (!text) return std::nullopt;
  return YamlListItem{indent, *text};
}

std::string yaml_unquote(std::string_view text) {
  std::string_view t = trim_unicode(text);
  // The length check keeps a lone quote character from counting as both the opening and the
  // closing one.
  if (t.size() >= 2 && ((t.front() == '"' && t.back() == '"') || (t.front() == '\'' && t.back() == '\''))) {
    t.remove_prefix(1);
    t.remove_suffix(1);
  }
  return std::string(t);
}

std::string config_value(std::string_view text) { return yaml_unquote(sanitize_utf8(text)); }

std::string yaml_top_level_value(std::string_view config_text, std::string_view key) {
  for (std::string_view line : TextLines(config_text))
    if (const auto value = yaml_line_value(line, key)) return config_value(*value);
  return {};
}

}  // namespace qv
