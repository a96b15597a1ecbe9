// What the collector reads from a mihomo or clash core's configuration: the
// file's path from the core's "-d" and "-f" options, the TUN block's stack
// and the entries of the proxies block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A drive letter with a root separator ("C:\", "C:/"), a UNC path or a
// device or verbatim prefix ("\\server\share", "\\?\", "\\.\", "\??\").
bool is_absolute_windows_path(std::string_view path);

// The configuration path from the values of "-d" (the core's home folder)
// and "-f" (the file): an absolute f as it is; a relative f inside d (or
// alone without d); d alone names d\config.yaml; "" without both.
std::string core_config_path(std::string_view home_folder, std::string_view config_file);

// A configuration is read as its text (the file's bytes, see
// config_value): line by line (TextLines), its values repaired one by one.

// The "stack" (config_value) of the top-level "tun:" block; "" when there
// is none.
std::string config_tun_stack(std::string_view config_text);

// One entry of the configuration's proxies block.
struct ConfiguredProxy {
  std::string name;
  std::string proxy_type;  // the entry's "type"
  std::string server;
  std::uint16_t port = 0;  // 0 when absent or no port number

  friend bool operator==(const ConfiguredProxy&, const ConfiguredProxy&) = default;
};

// The complete entries (name, server and a port) of the top-level
// "proxies:" block, in file order. Every list item ("- " at the
// indentation of the block's first item) starts an entry of its own,
// whatever key it begins with; "name", "type", "server" and "port" lines
// below it fill that entry. The texts are config_value's.
std::vector<ConfiguredProxy> config_proxy_entries(std::string_view config_text);

// core_config_path of the command line's "-d" and "-f".
std::string core_config_path_of(std::string_view command_line);

// What the core's command line and configuration say. The secret is a
// working value: the controller requests use it and it goes with this
// record; nothing keeps it.
struct CoreSettings {
  std::string controller;  // "ext-ctl", else "external-controller", else the configuration's
  std::string secret;      // "secret", else the configuration's
  std::string find_process_mode;
  std::string tun_stack;
  std::vector<ConfiguredProxy> proxies;  // complete entries, wherever their server is

  friend bool operator==(const CoreSettings&, const CoreSettings&) = default;
};

CoreSettings read_core_settings(std::string_view command_line, std::string_view config_text);

}  // namespace qv
