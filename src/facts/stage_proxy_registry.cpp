#include "facts/collector_stages.h"
#include "facts/proxy_settings_read.h"
#include "win/command_runner.h"
#include "win/processes.h"
#include "win/registry.h"

namespace qv {

namespace {

constexpr std::string_view kInternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// An Internet Settings key that does not open reads as no proxy configured.
WinInetValues read_wininet_values() {
  WinInetValues values;
  const std::optional<RegKey> key = reg_open_key(RegRoot::CurrentUser, kInternetSettingsKey);
  if (!key) return values;
  values.proxy_enable = reg_read_dword(*key, "ProxyEnable");
  values.proxy_server = reg_read_string(*key, "ProxyServer");
  values.proxy_override = reg_read_string(*key, "ProxyOverride");
  values.auto_config_url = reg_read_string(*key, "AutoConfigURL");
  values.auto_detect = reg_read_dword(*key, "AutoDetect");
  reg_close_key(*key);
  return values;
}

}  // namespace

// This host's addresses and names, the WinINET and WinHTTP proxy settings,
// and the process list with its proxy, tunnel and VPN tools.
void collect_proxy_registry(Facts& facts) {
  facts.local_addresses_normalized = local_addresses_of(facts.adapters);
  facts.local_addresses_raw = local_names_of(facts.host_name);

  apply_wininet_values(read_wininet_values(), facts.proxy);
  facts.proxy.winhttp_text = run_netsh("winhttp", "show", "proxy");

  // The snapshot itself is not kept: only the map and the tool list.
  const std::vector<ProcessEntry> snapshot = snapshot_processes();
  facts.processes_by_pid = processes_by_pid_from(snapshot);
  facts.proxy_processes = proxy_processes_from(snapshot);
}

}  // namespace qv
