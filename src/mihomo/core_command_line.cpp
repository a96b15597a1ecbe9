#include "mihomo/core_command_line.h"

#include <optional>

#include "util/regex.h"

namespace qv {

namespace {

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

std::string redact_secret(std::string_view command_line, std::string_view secret) {
  const std::string redacted = redact_cmdline_option(command_line, "secret");
  if (secret.empty()) return redacted;
  // One pass, copying what lies between the copies: replacing them in place
  // would move the rest of the text once per copy.
  std::string out;
  out.reserve(redacted.size());
  std::size_t copied = 0;
  for (std::size_t at = redacted.find(secret); at != std::string::npos; at = redacted.find(secret, copied)) {
    out.append(redacted, copied, at - copied);
    out += "***";
    copied = at + secret.size();
  }
  out.append(redacted, copied);
  return out;
}

}  // namespace qv
