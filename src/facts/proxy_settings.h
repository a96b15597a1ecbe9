// System proxy settings (WinINET, WinHTTP) and what backs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// One ';'-separated piece of ProxyServer that names a port.
struct SystemProxyEndpoint {
  std::string entry;  // trimmed
  std::uint16_t port = 0;
  bool listening = false;

  friend bool operator==(const SystemProxyEndpoint&, const SystemProxyEndpoint&) = default;
};

// One piece of installed-software evidence.
struct InventoryHit {
  std::string source;  // "uninstall", "autostart", "startmenu", "installdir", "config:{port}"
  std::string name;
  std::string location;

  friend bool operator==(const InventoryHit&, const InventoryHit&) = default;
};

struct ProxySettings {
  bool proxy_enable = false;
  std::string proxy_server;
  std::string proxy_override;
  std::string auto_config_url;
  bool auto_detect = false;
  bool system_proxy_active = false;
  std::string winhttp_text;
  std::vector<SystemProxyEndpoint> endpoints;
  std::string owner_name;
  std::string owner_pid;  // decimal, or ""
  bool inventory_searched = false;
  std::vector<InventoryHit> inventory;
};

}  // namespace qv
