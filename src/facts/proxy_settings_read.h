// What the proxy-registry stage makes of the system's answers: this host's
// own addresses and names, the WinINET values, and the process list with
// the processes whose names mark them as proxy, tunnel or VPN tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "facts/proxy_settings.h"
#include "win/adapters.h"
#include "win/table_records.h"

namespace qv {

// normalize_address of every IPv4 and then every IPv6 address of each
// adapter; texts that are no address are left out.
std::unordered_set<std::string> local_addresses_of(const std::vector<Adapter>& adapters);

// "localhost" and the host name, lower-cased; an empty host name adds nothing.
std::unordered_set<std::string> local_names_of(std::string_view host_name);

// The values of the user's Internet Settings key as the registry gave them
// (absent: the value is missing or unreadable, or the key did not open).
struct WinInetValues {
  std::optional<std::uint32_t> proxy_enable;  // read as a 4-byte number
  std::optional<std::string> proxy_server;
  std::optional<std::string> proxy_override;
  std::optional<std::string> auto_config_url;
  std::optional<std::uint32_t> auto_detect;   // read as a 4-byte number
};

// The WinINET fields of the settings and system_proxy_active (enabled with
// a ProxyServer that is not empty). The AutoConfigURL is kept without the
// user information of its authority: reports are shared, a password must
// not travel with them.
void apply_wininet_values(const WinInetValues& values, ProxySettings& settings);

// Whether a process name (".exe" already removed) names a proxy, tunnel or
// VPN tool: one of the tool names in lower case anywhere in it ("Clash"
// and "NordVPN" do not match, "clash-verge" and "classroom-ssr-tool" do).
bool is_proxy_tool_name(std::string_view name);

// Every process of the snapshot under its pid, name without its trailing
// ".exe" endings, path and command line ""; a later entry with the same pid
// replaces an earlier one.
std::unordered_map<std::uint32_t, ProcessEntry> processes_by_pid_from(const std::vector<ProcessEntry>& snapshot);

// The snapshot's processes whose shortened names are tool names, in
// snapshot order.
std::vector<ProcessEntry> proxy_processes_from(const std::vector<ProcessEntry>& snapshot);

}  // namespace qv
