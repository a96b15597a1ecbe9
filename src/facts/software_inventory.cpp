#include "facts/software_inventory.h"

#include <algorithm>
#include <iterator>

#include "mihomo/core_command_line.h"
#include "util/unicode_text.h"
#include "win/file_search.h"
#include "win/registry.h"
#include "win/system.h"
#include "win/win_decode.h"

namespace qv {

const std::vector<std::string>& config_file_extensions() {
  static const std::vector<std::string> extensions = {"yaml", "yml", "json", "toml", "conf", "ini", "txt"};
  return extensions;
}

const Regex& inventory_regex() {
  // The pattern is a constant of this program and always compiles.
  static const Regex regex = *regex_compile(kInventoryPattern);
  return regex;
}

bool inventory_name_matches(std::string_view text) { return regex_search(inventory_regex(), text); }

std::string config_port_pattern(std::uint16_t port) {
  return "(127\\.0\\.0\\.1|localhost):" + std::to_string(port) + "\\b";
}

std::vector<std::uint16_t> inventory_ports(const std::vector<SystemProxyEndpoint>& endpoints) {
  std::vector<std::uint16_t> ports;
  ports.reserve(endpoints.size());
  for (const SystemProxyEndpoint& endpoint : endpoints) ports.push_back(endpoint.port);
  // unique drops only neighbouring repeats, so the sort has to come first: 7891, 7890, 7891
  // becomes 7890, 7891. The ascending order also decides which port wins in config_folder_hit.
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

std::string path_stem(std::string_view path) {
  std::string name = path_file_name(path);
  // Without this test ".." would be cut at its last dot and come back as ".".
  if (name == "." || name == "..") return name;
  const std::size_t dot = name.rfind('.');
  // A leading dot is part of the name, so ".config" stays whole, while "clash.verge.lnk" becomes
  // "clash.verge".
  if (dot == std::string::npos || dot == 0) return name;
  name.resize(dot);
  return name;
}

std::optional<std::string> folder_from_environment(std::string_view variable, std::string_view suffix) {
  std::optional<std::string> value = env_var(variable);
  // With an empty variable the suffix alone would become the path and the search would start in an
  // unrelated place.
  if (!value || value->empty()) return std::nullopt;
  *value += suffix;
  return value;
}

std::vector<InventoryHit> autostart_hits(const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<InventoryHit> hits;
  for (const auto& [name, command] : values) {
    if (starts_with(name, "PS")) continue;
    // A command that starts a proxy core may hold its controller secret.
    if (inventory_name_matches(command)) hits.push_back({"autostart", name, redact_secret(command, "")});
  }
  return hits;
}

std::vector<InventoryHit> startmenu_hits(const std::vector<std::string>& shortcut_paths) {
  std::vector<InventoryHit> hits;
  for (const std::string& path : shortcut_paths) {
    // Only the shortcut's own name is tested; a tool name in a parent folder gives no hit.
    std::string stem = path_stem(path);
    if (inventory_name_matches(stem)) hits.push_back({"startmenu", std::move(stem), path});
  }
  return hits;
}

std::vector<InventoryHit> installdir_hits(const std::vector<std::string>& folder_paths) {
  std::vector<InventoryHit> hits;
  for (const std::string& path : folder_paths) {
    std::string name = path_file_name(path);
    if (inventory_name_matches(name)) hits.push_back({"installdir", std::move(name), path});
  }
  return hits;
}

std::vector<InventoryHit> search_uninstall_entries() {
  std::vector<InventoryHit> hits;
  for (std::string_view path : kUninstallPaths) {
    const std::optional<RegKey> parent = reg_open_key(RegRoot::LocalMachine, path);
    if (!parent) continue;
    const std::vector<std::string> names = reg_enum_subkey_names(*parent);
    for (const std::string& name : names) {
      const std::optional<RegKey> entry = reg_open_key(RegRoot::LocalMachine, join_path(path, name));
      if (!entry) continue;
      // An entry without a display name gives no hit, whatever its location.
      const std::optional<std::string> display_name = reg_read_string(*entry, "DisplayName");
      if (display_name && inventory_name_matches(*display_name))
        hits.push_back({"uninstall", *display_name, reg_read_string(*entry, "InstallLocation").value_or("")});
      // The entry opened in this pass is closed here, so a continue added between the two would
      // skip the close.
      reg_close_key(*entry);
    }
    reg_close_key(*parent);
  }
  return hits;
}

std::vector<InventoryHit> search_autostart_commands() {
  const std::pair<RegRoot, std::string_view> keys[] = {
      {RegRoot::CurrentUser, kRunKeyPath},
      {RegRoot::LocalMachine, kRunKeyPath},
      {RegRoot::LocalMachine, kRunKeyPathWow64},
  };
  std::vector<InventoryHit> hits;
  for (const auto& [root, path] : keys) {
    const std::optional<RegKey> key = reg_open_key(root, path);
    if (!key) continue;
    // The values are copied out first, so the key can be closed before any matching is done.
    const std::vector<std::pair<std::string, std::string>> values = reg_enum_value_texts(*key);
    reg_close_key(*key);
    for (InventoryHit& hit : autostart_hits(values)) hits.push_back(std::move(hit));
  }
  return hits;
}

std::vector<InventoryHit> search_start_menu_shortcuts() {
  std::vector<InventoryHit> hits;
  for (std::string_view variable : {"ProgramData", "APPDATA"}) {
    const std::optional<std::string> folder = folder_from_environment(variable, kStartMenuPrograms);
    if (!folder) continue;
    // startmenu_hits copies the paths it keeps, so its hits do not depend on the temporary list of
    // files.
    for (InventoryHit& hit : startmenu_hits(find_files_by_extension(*folder, kStartMenuDepth, {"lnk"})))
      hits.push_back(std::move(hit));
  }
  return hits;
}

std::vector<InventoryHit> search_program_folders() {
  std::vector<InventoryHit> hits;
  for (std::string_view variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
    const std::optional<std::string> folder = folder_from_environment(variable);
    if (!folder) continue;
    for (InventoryHit& hit : installdir_hits(list_subdirectories(*folder))) hits.push_back(std::move(hit));
  }
  return hits;
}

namespace {

struct PortPattern {
  std::uint16_t port = 0;
  std::string colon_port;  // ":7890": no text without it can match, and finding it is cheap
  Regex regex;
};

// The first file of a tool's folder that mentions the lowest port any of
// its files mentions: what trying the ports in ascending order, and the
// files in walk order for each, finds first. Each file is read once.
std::optional<InventoryHit> config_folder_hit(const std::string& folder, const std::vector<PortPattern>& patterns) {
  const std::vector<std::string> files = find_files_by_extension(folder, kConfigFolderDepth, config_file_extensions());
  std::optional<InventoryHit> best;
  // One past the last rank means no hit yet, so the first readable file is tried against every
  // port.
  std::size_t best_rank = patterns.size();
  for (const std::string& file : files) {
    if (best_rank == 0) break;  // nothing can come before the lowest port's first file
    const std::optional<std::string> bytes = read_regular_file(file, kConfigFileLimit);
    // The text has to be valid UTF-8 before it is searched; a file saved as UTF-16 with a byte
    // order mark is passed over even when it names the port.
    if (!bytes || !is_valid_utf8(*bytes)) continue;
    // Only ranks better than the best so far are tried, so a later file wins only with a lower
    // port. With ports 7890 and 7891, a first file naming 7891 sets rank 1; the second is then
    // tested for 7890 alone.
    for (std::size_t rank = 0; rank < best_rank; ++rank) {
      const PortPattern& pattern = patterns[rank];
      if (bytes->find(pattern.colon_port) == std::string::npos || !regex_search(pattern.regex, *bytes)) continue;
      best = InventoryHit{"config:" + std::to_string(pattern.port), path_file_name(folder), file};
      best_rank = rank;
      break;
    }
  }
  return best;
}

}  // namespace

std::vector<InventoryHit> search_config_files(const std::vector<std::uint16_t>& ports) {
  std::vector<PortPattern> patterns;
  // The position in this list is the rank used later, so the ports have to arrive in ascending
  // order. A port whose pattern does not compile is left out.
  for (std::uint16_t port : ports) {
    if (std::optional<Regex> regex = regex_compile(config_port_pattern(port)))
      patterns.push_back({port, ":" + std::to_string(port), *regex});
  }
  std::vector<InventoryHit> hits;
  if (patterns.empty()) return hits;
  const std::optional<std::string> roots[] = {
      folder_from_environment("APPDATA"),
      folder_from_environment("LOCALAPPDATA"),
      folder_from_environment("USERPROFILE", "\\.config"),
  };
  for (const std::optional<std::string>& root : roots) {
    if (!root) continue;
    for (const std::string& folder : list_subdirectories(*root)) {
      // The folder's name is tested before anything in it is opened, so files of unrelated
      // programs are not read. A matching folder gives at most one hit.
      if (!inventory_name_matches(path_file_name(folder))) continue;
      if (std::optional<InventoryHit> hit = config_folder_hit(folder, patterns)) hits.push_back(std::move(*hit));
    }
  }
  return hits;
}

std::vector<InventoryHit> search_software_inventory(const std::vector<SystemProxyEndpoint>& endpoints) {
  std::vector<InventoryHit> hits = search_uninstall_entries();
  const auto append = [&hits](std::vector<InventoryHit> found) {
    hits.insert(hits.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  };
  append(search_autostart_commands());
  append(search_start_menu_shortcuts());
  append(search_program_folders());
  // The ports of all endpoints are searched, whether or not something is listening on them.
  append(search_config_files(inventory_ports(endpoints)));
  return hits;
}

}  // namespace qv
