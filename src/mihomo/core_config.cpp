#include "mihomo/core_config.h"

#include <optional>

#include "mihomo/config_text.h"
#include "mihomo/core_command_line.h"
#include "util/numbers.h"
#include "util/text_lines.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A line of nothing but blanks gives NUL, which never equals the "-" the proxies reader looks for.
char first_non_blank(std::string_view line) {
  for (char c : line)
    if (!is_yaml_space(c)) return c;
  return '\0';
}

bool is_indented(std::string_view line) { return !line.empty() && is_yaml_space(line.front()); }

// A top-level key: a line that starts with neither blank nor "#" and holds
// a ":" after its first character. It ends the block above it.
bool is_top_level_key(std::string_view line) {
  // The search starts at 1 because a line that begins with ":" has no key before it.
  return !line.empty() && !is_yaml_space(line.front()) && line.front() != '#' &&
         line.find(':', 1) != std::string_view::npos;
}

// A block's header: "key:" with nothing after the ":".
bool is_block_header(std::string_view line, std::string_view key) {
  const auto value = yaml_line_value(line, key);
  return value && value->empty();
}

// The line after its indentation, when it is indented.
std::optional<std::string_view> indented_text(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_yaml_space(line[i])) ++i;
  // No indentation gives no value, while an indented line of blanks alone gives an empty text.
  if (i == 0) return std::nullopt;
  return line.substr(i);
}

// set_field takes whatever is not one of the first three keys for the port, so a key added here
// needs a branch there as well.
constexpr std::string_view kProxyFields[] = {"name", "type", "server", "port"};

// "name", "type", "server" or "port" with its value.
struct ProxyField {
  // The value points into the line it was read from and must not outlive it; set_field makes its
  // own copies.
  std::string_view key, value;
};

std::optional<ProxyField> proxy_field(std::string_view text) {
  for (std::string_view key : kProxyFields)
    if (const auto value = yaml_line_value(text, key)) return ProxyField{key, *value};
  return std::nullopt;
}

}  // namespace

bool is_absolute_windows_path(std::string_view path) {
  // The separator is required: "C:x.yaml" is relative to the current folder of drive C and so does
  // not count as absolute.
  if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_separator(path[2])) return true;
  // "\\server\share", "\\?\C:\x", "\\.\pipe\x" and their "/" spellings.
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return true;
  // The NT object prefix "\??\".
  return path.size() >= 4 && path.substr(0, 4) == "\\??\\";
}

std::string core_config_path(std::string_view home_folder, std::string_view config_file) {
  // Trailing backslashes go so that the join adds exactly one: "C:\core\\" gives
  // "C:\core\config.yaml". The emptiness tests below use the untrimmed home_folder, so a home of
  // "\" still counts as given and yields "\config.yaml".
  std::string_view home = home_folder;
  while (!home.empty() && home.back() == '\\') home.remove_suffix(1);
  if (!config_file.empty()) {
    if (is_absolute_windows_path(config_file) || home_folder.empty()) return std::string(config_file);
    return std::string(home) + "\\" + std::string(config_file);
  }
  if (!home_folder.empty()) return std::string(home) + "\\config.yaml";
  return {};
}

std::string config_tun_stack(std::string_view config_text) {
  bool inside = false;
  for (std::string_view line : TextLines(config_text)) {
    if (is_block_header(line, "tun")) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (is_top_level_key(line)) return {};
    if (const auto text = indented_text(line))
      if (const auto value = yaml_line_value(*text, "stack")) return config_value(*value);
  }
  return {};
}

namespace {

// Walks the proxies block once and hands every complete entry to `take`.
template <typename Take>
void walk_proxy_entries(std::string_view config_text, Take&& take) {
  ConfiguredProxy pending;
  bool has_pending = false;
  std::optional<std::size_t> item_indent;  // of the block's first item
  auto add_pending = [&] {
    if (has_pending && !pending.name.empty() && !pending.server.empty() && pending.port != 0)
      take(pending);
    pending = ConfiguredProxy{};
    has_pending = false;
  };
  auto set_field = [&](const ProxyField& field) {
    const std::string_view key = field.key;
    std::string value = config_value(field.value);
    if (key == "name")
      pending.name = std::move(value);
    else if (key == "type")
      pending.proxy_type = std::move(value);
    else if (key == "server")
      pending.server = std::move(value);
    else
      pending.port = parse_u16(value).value_or(0);
  };

  // Every line is read in one pass: a long line costs its length, never
  // more (no pattern here backtracks).
  bool inside = false;
  for (std::string_view line : TextLines(config_text)) {
    const bool indented = is_indented(line);
    if (!indented && is_block_header(line, "proxies")) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (!indented && is_top_level_key(line)) break;
    if (first_non_blank(line) == '-') {
      if (const auto item = yaml_list_item(line)) {
        if (!item_indent) item_indent = item->indent;
        if (item->indent == *item_indent) {
          add_pending();
          has_pending = true;
          if (const auto field = proxy_field(item->text)) set_field(*field);
          continue;
        }
      }
    }
    if (!has_pending || !indented) continue;
    if (const auto field = proxy_field(*indented_text(line))) set_field(*field);
  }
  add_pending();
}

}  // namespace

std::vector<ConfiguredProxy> config_proxy_entries(std::string_view config_text) {
  // Counted first, so the list is sized once: a file of nothing but short
  // entries then costs the entries, not twice their size while the list
  // grows.
  std::size_t count = 0;
  walk_proxy_entries(config_text, [&count](const ConfiguredProxy&) { ++count; });
  std::vector<ConfiguredProxy> entries;
  entries.reserve(count);
  walk_proxy_entries(config_text, [&entries](const ConfiguredProxy& entry) { entries.push_back(entry); });
  return entries;
}

std::string core_config_path_of(std::string_view command_line) {
  return core_config_path(cmdline_option_value(command_line, "d"), cmdline_option_value(command_line, "f"));
}

CoreSettings read_core_settings(std::string_view command_line, std::string_view config_text) {
  CoreSettings settings;
  settings.controller = cmdline_option_value(command_line, "ext-ctl");
  if (settings.controller.empty()) settings.controller = cmdline_option_value(command_line, "external-controller");
  if (settings.controller.empty()) settings.controller = yaml_top_level_value(config_text, "external-controller");
  settings.secret = cmdline_option_value(command_line, "secret");
  if (settings.secret.empty()) settings.secret = yaml_top_level_value(config_text, "secret");
  settings.find_process_mode = yaml_top_level_value(config_text, "find-process-mode");
  settings.tun_stack = config_tun_stack(config_text);
  settings.proxies = config_proxy_entries(config_text);
  return settings;
}

}  // namespace qv
