/*
 * Turns raw answers from the system into the forms the proxy lookup works with: sets of this
 * host's addresses and names, the WinINET fields of ProxySettings, and process lists with
 * shortened names. Nothing here reads the system, and the only state kept is one pattern compiled
 * on first use. Both process functions pass their rows through the same helper, so an entry found
 * by pid and one found by tool name carry the same text.
 */
#include "facts/proxy_settings_read.h"

#include "facts/proxy_tool_names.h"
#include "util/ip_address.h"
#include "util/regex.h"
#include "util/unicode_text.h"
#include "util/url_text.h"

namespace qv {

namespace {

// Compiled once; a compiled expression is safe to share between threads.
const std::optional<Regex>& tool_name_regex() {
  // If the compile failed, the empty result would be kept for the life of the process and no name
  // would match.
  static const std::optional<Regex> regex = regex_compile(proxy_tool_names::kProcessListPattern);
  return regex;
}

ProcessEntry snapshot_entry(const ProcessEntry& process) {
  return ProcessEntry{strip_exe_suffixes(process.name), "", "", process.pid};
}

}  // namespace

std::unordered_set<std::string> local_addresses_of(const std::vector<Adapter>& adapters) {
  std::unordered_set<std::string> out;
  // The set holds normalized text only, so a lookup has to normalize its address first or another
  // spelling of it is missed.
  const auto insert = [&out](const std::string& text) {
    std::string normalized = normalize_address(text);
    if (!normalized.empty()) out.insert(std::move(normalized));
  };
  for (const Adapter& adapter : adapters) {
    for (const auto& [address, prefix] : adapter.ipv4_addresses) insert(address);
    for (const auto& [address, prefix] : adapter.ipv6_addresses) insert(address);
  }
  return out;
}

std::unordered_set<std::string> local_names_of(std::string_view host_name) {
  std::unordered_set<std::string> out;
  for (std::string_view name : {std::string_view("localhost"), host_name})
    if (!name.empty()) out.insert(to_lower_unicode(name));
  return out;
}

void apply_wininet_values(const WinInetValues& values, ProxySettings& settings) {
  // A missing number counts as 0 and every other number as on, so 2 enables the proxy just as 1
  // does.
  settings.proxy_enable = values.proxy_enable.value_or(0) != 0;
  settings.proxy_server = values.proxy_server.value_or("");
  settings.proxy_override = values.proxy_override.value_or("");
  settings.auto_config_url = url_without_user_info(values.auto_config_url.value_or(""));
  settings.auto_detect = values.auto_detect.value_or(0) != 0;
  // This reads two fields assigned above, so it has to come after them. With ProxyEnable 0 the
  // server text is still kept, but the proxy is not active.
  settings.system_proxy_active = settings.proxy_enable && !settings.proxy_server.empty();
}

bool is_proxy_tool_name(std::string_view name) {
  const auto& regex = tool_name_regex();
  return regex && regex_search(*regex, name);
}

std::unordered_map<std::uint32_t, ProcessEntry> processes_by_pid_from(const std::vector<ProcessEntry>& snapshot) {
  std::unordered_map<std::uint32_t, ProcessEntry> out;
  for (const ProcessEntry& process : snapshot) out.insert_or_assign(process.pid, snapshot_entry(process));
  return out;
}

std::vector<ProcessEntry> proxy_processes_from(const std::vector<ProcessEntry>& snapshot) {
  std::vector<ProcessEntry> out;
  for (const ProcessEntry& process : snapshot) {
    ProcessEntry entry = snapshot_entry(process);
    if (is_proxy_tool_name(entry.name)) out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace qv
