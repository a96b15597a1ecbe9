// The software inventory: installed or configured software that could have
// set a system proxy that no listening process serves. Five sources, in
// this order: uninstall entries (both registry views), autostart commands
// (the three Run keys), Start Menu shortcuts, program folders, and
// configuration files that name a local address with one of the proxy's
// ports. Hits are kept in the order found: no sorting, no de-duplication.
//
// The sources read the registry, the folder walks and the environment
// through the Windows layer's functions; the matching rules are the pure
// functions below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "facts/proxy_settings.h"
#include "util/regex.h"

namespace qv {

// Names of proxy and tunnel tools, ASCII case ignored, anywhere in a text.
inline constexpr std::string_view kInventoryPattern =
    "(?i)(clash|mihomo|verge|v2ray|xray|sing.?box|shadowsocks|ssr|trojan|hysteria|gost|naive|proxy|tunnel)";

inline constexpr std::string_view kUninstallPaths[] = {
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};
inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunKeyPathWow64 = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kStartMenuPrograms = "\\Microsoft\\Windows\\Start Menu\\Programs";
inline constexpr std::size_t kStartMenuDepth = 4;
inline constexpr std::size_t kConfigFolderDepth = 2;
// A configuration file larger than this is not read: a folder named like a
// proxy tool may hold logs of gigabytes.
inline constexpr std::size_t kConfigFileLimit = 4 * 1024 * 1024;

const std::vector<std::string>& config_file_extensions();  // yaml yml json toml conf ini txt

// The compiled inventory pattern (compiled once per process).
const Regex& inventory_regex();
bool inventory_name_matches(std::string_view text);

// "(127\.0\.0\.1|localhost):PORT\b": the port mentioned with a loopback
// host, not as the start of a longer number.
std::string config_port_pattern(std::uint16_t port);

// The endpoints' ports, ascending, each once.
std::vector<std::uint16_t> inventory_ports(const std::vector<SystemProxyEndpoint>& endpoints);

// The file name without its last extension: "a.b.lnk" gives "a.b"; a name
// whose only dot comes first is its own stem (".lnk"); "" when the path ends
// with a separator.
std::string path_stem(std::string_view path);

// The folders a source searches, built from an environment variable's value
// and a suffix; none when the variable is missing or empty (an empty value
// names no folder, and with the suffix alone it would name one at the root
// of the current drive).
std::optional<std::string> folder_from_environment(std::string_view variable, std::string_view suffix = {});

// Pure rules over what the registry and the folders gave.
//   Autostart values in enumeration order: names starting "PS" are skipped,
//   the command (not the name) is tested; the hit keeps it with the value
//   of every secret option, and each copy of that value, masked.
std::vector<InventoryHit> autostart_hits(const std::vector<std::pair<std::string, std::string>>& values);
//   Shortcut paths: the stem is tested.
std::vector<InventoryHit> startmenu_hits(const std::vector<std::string>& shortcut_paths);
//   Program folder paths: the last component is tested.
std::vector<InventoryHit> installdir_hits(const std::vector<std::string>& folder_paths);

// The sources one by one, in search order, reading the system.
//   An uninstall entry's DisplayName is tested (no name: no hit); the hit's
//   location is its InstallLocation.
std::vector<InventoryHit> search_uninstall_entries();
std::vector<InventoryHit> search_autostart_commands();
std::vector<InventoryHit> search_start_menu_shortcuts();
std::vector<InventoryHit> search_program_folders();
// Configuration-like files up to two levels deep in the subfolders of
// APPDATA, LOCALAPPDATA and USERPROFILE\.config whose names match, each read
// only when it is a regular file of at most kConfigFileLimit bytes of valid
// UTF-8. At most one hit per folder: the ports are tried in ascending order,
// the files in walk order for each, and the first file that mentions one
// gives the hit.
std::vector<InventoryHit> search_config_files(const std::vector<std::uint16_t>& ports);

// The whole search, the five sources in order.
std::vector<InventoryHit> search_software_inventory(const std::vector<SystemProxyEndpoint>& endpoints);

}  // namespace qv
