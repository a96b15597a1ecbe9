#include "mihomo/config_text.h"

#include "util/regex.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// Every character the pattern engine reads as an operator gets a "\".
std::string escape_pattern_text(std::string_view text) {
  constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$#&-~";
  std::string out;
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The option's pattern: group 1 the text inside double quotes, group 2 a
// run of non-space characters. The name goes in as it is: callers pass
// fixed option names.
std::optional<Regex> option_pattern(std::string_view name) {
  std::string pattern = "(?:^|\\s)--?";
  pattern += name;
  pattern += "(?:=|\\s+)(?:\"([^\"]*)\"|([^\\s]+))";
  return regex_compile(pattern);
}

}  // namespace

std::string yaml_unquote(std::string_view text) {
  std::string_view t = trim_unicode(text);
  if (t.size() >= 2 && ((t.front() == '"' && t.back() == '"') || (t.front() == '\'' && t.back() == '\''))) {
    t.remove_prefix(1);
    t.remove_suffix(1);
  }
  return std::string(t);
}

std::string yaml_top_level_value(const std::vector<std::string>& lines, std::string_view key) {
  if (lines.empty()) return {};
  std::string text = "^";
  text += escape_pattern_text(key);
  text += "\\s*:\\s*(.*?)\\s*$";
  const auto pattern = regex_compile(text);
  if (!pattern) return {};
  for (const std::string& line : lines) {
    const auto match = regex_first_match(*pattern, line);
    if (match) return yaml_unquote(match->groups[1].value_or(""));
  }
  return {};
}

std::string cmdline_option_value(std::string_view command_line, std::string_view name) {
  if (command_line.empty()) return {};
  const auto pattern = option_pattern(name);
  if (!pattern) return {};
  const auto match = regex_first_match(*pattern, command_line);
  if (!match) return {};
  if (match->groups[1]) return *match->groups[1];
  return match->groups[2].value_or("");
}

std::string redact_cmdline_option(std::string_view command_line, std::string_view name) {
  const auto pattern = option_pattern(name);
  if (!pattern) return std::string(command_line);
  std::string out;
  std::size_t copied = 0;
  for (const RegexMatch& match : regex_all_matches(*pattern, command_line)) {
    // The value is the end of the match: quoted ("…" kept) or bare.
    const bool quoted = match.groups[1].has_value();
    const std::size_t value_length = quoted ? match.groups[1]->size() + 1 : match.groups[2].value_or("").size();
    const std::size_t value_start = match.position + match.length - value_length;
    out.append(command_line.substr(copied, value_start - copied));
    out += quoted ? "***\"" : "***";
    copied = match.position + match.length;
  }
  out.append(command_line.substr(copied));
  return out;
}

}  // namespace qv
