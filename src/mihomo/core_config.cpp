#include "mihomo/core_config.h"

#include <optional>

#include "mihomo/config_text.h"
#include "util/numbers.h"
#include "util/regex.h"

namespace qv {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The white space of the patterns' "\s".
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char first_non_blank(std::string_view line) {
  for (char c : line)
    if (!is_blank(c)) return c;
  return '\0';
}

bool matches(const std::optional<Regex>& pattern, std::string_view line) {
  return pattern && regex_search(*pattern, line);
}

// A top-level key: a line that starts with neither blank nor "#" and holds
// a ":". It ends the block above it.
constexpr std::string_view kTopLevelKey = "^[^\\s#][^:]*\\s*:";

}  // namespace

bool is_absolute_windows_path(std::string_view path) {
  if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_separator(path[2])) return true;
  // "\\server\share", "\\?\C:\x", "\\.\pipe\x" and their "/" spellings.
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return true;
  // The NT object prefix "\??\".
  return path.size() >= 4 && path.substr(0, 4) == "\\??\\";
}

std::string core_config_path(std::string_view home_folder, std::string_view config_file) {
  std::string_view home = home_folder;
  while (!home.empty() && home.back() == '\\') home.remove_suffix(1);
  if (!config_file.empty()) {
    if (is_absolute_windows_path(config_file) || home_folder.empty()) return std::string(config_file);
    return std::string(home) + "\\" + std::string(config_file);
  }
  if (!home_folder.empty()) return std::string(home) + "\\config.yaml";
  return {};
}

std::vector<std::string> split_config_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string config_tun_stack(const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  const auto header = regex_compile("^tun\\s*:\\s*$");
  const auto top_level = regex_compile(kTopLevelKey);
  const auto stack = regex_compile("^\\s+stack\\s*:\\s*(.*?)\\s*$");
  bool inside = false;
  for (const std::string& line : lines) {
    if (matches(header, line)) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (matches(top_level, line)) return {};
    if (stack) {
      if (const auto m = regex_first_match(*stack, line)) return yaml_unquote(m->groups[1].value_or(""));
    }
  }
  return {};
}

std::vector<ConfiguredProxy> config_proxy_entries(const std::vector<std::string>& lines) {
  std::vector<ConfiguredProxy> entries;
  if (lines.empty()) return entries;
  const auto header = regex_compile("^proxies\\s*:\\s*$");
  const auto top_level = regex_compile(kTopLevelKey);
  // A list item: its indentation, then what follows "- " on the same line.
  const auto item = regex_compile("^(\\s*)-(?:\\s+(.*?))?\\s*$");
  const auto field = regex_compile("^\\s+(name|type|server|port)\\s*:\\s*(.*?)\\s*$");
  const auto item_field = regex_compile("^(name|type|server|port)\\s*:\\s*(.*?)\\s*$");

  ConfiguredProxy pending;
  bool has_pending = false;
  std::optional<std::size_t> item_indent;  // of the block's first item
  auto add_pending = [&] {
    if (has_pending && !pending.name.empty() && !pending.server.empty() && pending.port != 0)
      entries.push_back(pending);
    pending = ConfiguredProxy{};
    has_pending = false;
  };
  auto set_field = [&](const RegexMatch& m) {
    const std::string& key = *m.groups[1];
    std::string value = yaml_unquote(m.groups[2].value_or(""));
    if (key == "name")
      pending.name = std::move(value);
    else if (key == "type")
      pending.proxy_type = std::move(value);
    else if (key == "server")
      pending.server = std::move(value);
    else
      pending.port = parse_u16(value).value_or(0);
  };

  bool inside = false;
  for (const std::string& line : lines) {
    // Cheap tests first: the header and a top-level key start at the first
    // column, a list item's first character after its blanks is "-", a
    // field line is indented. The patterns decide.
    const bool indented = !line.empty() && is_blank(line.front());
    if (!indented && matches(header, line)) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (!indented && matches(top_level, line)) break;
    if (item && first_non_blank(line) == '-') {
      if (const auto m = regex_first_match(*item, line)) {
        const std::size_t indent = m->groups[1]->size();
        if (!item_indent) item_indent = indent;
        if (indent == *item_indent) {
          add_pending();
          has_pending = true;
          if (item_field) {
            if (const auto f = regex_first_match(*item_field, m->groups[2].value_or(""))) set_field(*f);
          }
          continue;
        }
      }
    }
    if (!has_pending || !indented) continue;
    if (field) {
      if (const auto f = regex_first_match(*field, line)) set_field(*f);
    }
  }
  add_pending();
  return entries;
}

std::string core_config_path_of(std::string_view command_line) {
  return core_config_path(cmdline_option_value(command_line, "d"), cmdline_option_value(command_line, "f"));
}

CoreSettings read_core_settings(std::string_view command_line, const std::vector<std::string>& lines) {
  CoreSettings settings;
  settings.controller = cmdline_option_value(command_line, "ext-ctl");
  if (settings.controller.empty()) settings.controller = cmdline_option_value(command_line, "external-controller");
  if (settings.controller.empty()) settings.controller = yaml_top_level_value(lines, "external-controller");
  settings.secret = cmdline_option_value(command_line, "secret");
  if (settings.secret.empty()) settings.secret = yaml_top_level_value(lines, "secret");
  settings.find_process_mode = yaml_top_level_value(lines, "find-process-mode");
  settings.tun_stack = config_tun_stack(lines);
  settings.proxies = config_proxy_entries(lines);
  return settings;
}

std::string redact_secret(std::string_view command_line, std::string_view secret) {
  std::string out = redact_cmdline_option(command_line, "secret");
  if (secret.empty()) return out;
  for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3))
    out.replace(at, secret.size(), "***");
  return out;
}

}  // namespace qv
