#include "facts/listener_candidates.h"

#include <algorithm>
#include <optional>

#include "facts/listeners_by_port.h"
#include "probe/listener_replies.h"
#include "util/ip_address.h"
#include "util/regex.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// Unlike the common-application pattern, this one has no word boundaries and matches anywhere in
// the name, path or command line, so clash-verge.exe counts as a known tool.
const char kKnownToolPattern[] =
    "(?i)(mihomo|clash|verge|v2ray|xray|sing[- ]?box|shadowsocks|ssr|trojan|naive|hysteria|tun2socks|openvpn|"
    "wireguard|tailscale|zerotier|gost|proxifier|hiddify|surge)";
const char kGenericToolPattern[] = "(?i)(vpn|proxy|tunnel|socks|redirect)";
// A whole word of the identity: between its ends, path separators (both
// slashes) and white space.
const char kCommonAppPattern[] =
    R"((?i)(^|[\\/\s])(chrome|msedge|firefox|steam|steamwebhelper|epicgameslauncher|battle\.net|discord|qq|)"
    R"(weixin|wechat|teams|spotify|onedrive|outlook|winword|excel|powerpnt|code|devenv)(?:\.exe)?(?:$|[\\/\s]))";

// A pattern that failed to compile is absent and matches nothing, so its signal simply stays
// false.
bool matches(const std::optional<Regex>& pattern, std::string_view text) {
  return pattern && regex_search(*pattern, text);
}

std::string pid_port_key(std::uint32_t pid, std::uint16_t port) {
  return std::to_string(pid) + "|" + std::to_string(port);
}

// The listening socket a local or wildcard reference points at, if any.
const TcpSocketEntry* listener_for_reference(const ListenersByPort& by_port, const ProxyEndpoint& reference) {
  const TcpSocketEntry* loopback_or_any = nullptr;
  const TcpSocketEntry* first_on_port = nullptr;
  for (const TcpSocketEntry* listener : by_port.on(reference.port)) {
    const TcpSocketEntry& socket = *listener;
    if (same_address(socket.local_address, reference.host)) return &socket;
    if (!first_on_port) first_on_port = &socket;
    if (!loopback_or_any && (is_loopback_host(socket.local_address) || is_unspecified_address(socket.local_address)))
      loopback_or_any = &socket;
  }
  if (is_loopback_host(reference.host)) return loopback_or_any;
  if (is_unspecified_address(reference.host)) return first_on_port;
  return nullptr;
}

bool is_established(const TcpSocketEntry& row) { return row.state == kTcpStateEstablished; }

// Established sockets to remote peers, per owner process.
std::unordered_map<std::uint32_t, std::uint64_t> remote_counts(const Facts& facts) {
  std::unordered_map<std::uint32_t, std::uint64_t> counts;
  for (const TcpSocketEntry& row : facts.tcp_connections) {
    if (!is_established(row) || row.pid == 0 || row.remote_address.empty()) continue;
    // Peers on this machine are left to live_local_clients, so no connection row enters both
    // counts.
    if (is_local_address(facts, row.remote_address) || is_unspecified_address(row.remote_address)) continue;
    ++counts[row.pid];
  }
  return counts;
}

std::uint64_t pid_port_index(std::uint32_t pid, std::uint16_t port) {
  return static_cast<std::uint64_t>(pid) << 16 | port;
}

// Established sockets with a local peer, under pid_port_index of their owner
// and local port, counted for the candidate listeners' (pid, port) only: one
// pass over the connections whatever the number of listeners.
std::unordered_map<std::uint64_t, std::uint64_t> live_local_client_counts(const Facts& facts) {
  std::unordered_map<std::uint64_t, std::uint64_t> counts;
  for (const TcpSocketEntry& listener : facts.tcp_listeners)
    if (is_candidate_listener(listener)) counts.emplace(pid_port_index(listener.pid, listener.local_port), 0);
  for (const TcpSocketEntry& row : facts.tcp_connections) {
    if (!is_established(row)) continue;
    const auto count = counts.find(pid_port_index(row.pid, row.local_port));
    if (count != counts.end() && is_local_address(facts, row.remote_address)) ++count->second;
  }
  return counts;
}

// A wildcard listener is probed through the loopback address of its family;
// another process listening on exactly that address and port would answer.
bool probe_address_taken(const ListenersByPort& by_port, const TcpSocketEntry& listener) {
  if (!is_unspecified_address(listener.local_address)) return false;
  const std::string probe_host = listener_probe_host(listener);
  for (const TcpSocketEntry* other : by_port.on(listener.local_port))
    if (other->pid != listener.pid && same_address(other->local_address, probe_host)) return true;
  return false;
}

bool is_probe_target(const ListenerCandidate& c) { return is_probe_eligible(c) && !c.probe_address_taken; }

// remote_established is left out: connections to remote peers affect the ranking but do not earn
// an HTTP CONNECT probe.
bool has_signal(const ListenerCandidate& c) {
  return c.explicit_policy || c.known_tool || c.generic_tool || c.common_port || c.live_local_clients > 0;
}

}  // namespace

std::vector<ProxyEndpoint> listener_policy_references(
    const Facts& facts, const std::vector<std::pair<std::string, std::string>>& proxy_environment) {
  std::vector<ProxyEndpoint> references;
  auto add = [&references](std::vector<ProxyEndpoint> found) {
    references.insert(references.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  };
  if (facts.proxy.system_proxy_active && !facts.proxy.proxy_server.empty())
    add(parse_proxy_endpoints(facts.proxy.proxy_server, "WinINET"));
  add(parse_proxy_endpoints(facts.proxy.winhttp_text, "WinHTTP"));
  for (const auto& [name, value] : proxy_environment)
    if (!value.empty()) add(parse_proxy_endpoints(value, "ENV:" + name));
  return references;
}

ListenerPolicySources listener_policy_sources(const Facts& facts, const std::vector<ProxyEndpoint>& references) {
  ListenerPolicySources sources;
  if (references.empty()) return sources;
  const ListenersByPort by_port(facts.tcp_listeners);
  for (const ProxyEndpoint& reference : references) {
    if (!is_local_address(facts, reference.host) && !is_unspecified_address(reference.host)) continue;
    const TcpSocketEntry* socket = listener_for_reference(by_port, reference);
    if (!socket || socket->pid == 0) continue;
    std::vector<std::string>& labels = sources[pid_port_key(socket->pid, socket->local_port)];
    if (std::find(labels.begin(), labels.end(), reference.source) == labels.end()) labels.push_back(reference.source);
  }
  return sources;
}

bool is_candidate_listener(const TcpSocketEntry& listener) {
  if (listener.pid == 0) return false;
  return is_loopback_host(listener.local_address) || is_unspecified_address(listener.local_address);
}

ProcessIdentitySignals classify_process_identity(std::string_view identity) {
  static const std::optional<Regex> known = regex_compile(kKnownToolPattern);
  static const std::optional<Regex> generic = regex_compile(kGenericToolPattern);
  static const std::optional<Regex> common = regex_compile(kCommonAppPattern);
  ProcessIdentitySignals signals;
  signals.known_tool = matches(known, identity);
  if (signals.known_tool) return signals;  // a tool that names a browser is still the tool
  // Both can hold: chrome.exe started with --proxy-server is generic through its command line and
  // still a common application.
  signals.generic_tool = matches(generic, identity);
  signals.common_app = matches(common, identity);
  return signals;
}

bool is_common_proxy_port(std::uint16_t port) {
  static constexpr std::uint16_t kPorts[] = {1080, 1081, 3128, 7890, 7891, 7892, 8080,
                                             8118, 8888, 9050, 10808, 10809, 10080};
  return std::find(std::begin(kPorts), std::end(kPorts), port) != std::end(kPorts);
}

std::int64_t listener_priority(const ListenerCandidate& c) {
  std::int64_t priority = 0;
  if (c.explicit_policy) priority += 2600;
  if (c.known_tool) {
    priority += 1800;
  } else if (c.generic_tool) {
    priority += 180;
  }
  if (c.common_port) priority += 250;
  // The caps come before the multiplication, so huge counts cannot overflow, and both counts
  // together add at most 1140, less than an explicit policy. A known tool named by policy on port
  // 7890 with 5 remote sockets and 2 local clients gets 2600 + 1800 + 250 + 50 + 360 = 5060.
  priority += static_cast<std::int64_t>(std::min<std::uint64_t>(c.remote_established, 42) * 10);
  priority += static_cast<std::int64_t>(std::min<std::uint64_t>(c.live_local_clients, 4) * 180);
  if (c.common_app) priority -= 1200;
  return priority;
}

std::vector<ListenerCandidate> build_listener_candidates(const Facts& facts, const ListenerPolicySources& sources,
                                                         const ProcessImages& images) {
  const std::unordered_map<std::uint32_t, std::uint64_t> remote = remote_counts(facts);
  const std::unordered_map<std::uint64_t, std::uint64_t> live_local = live_local_client_counts(facts);
  const ListenersByPort by_port(facts.tcp_listeners);
  // The identity is the process's: classified once per pid.
  std::unordered_map<std::uint32_t, ProcessIdentitySignals> identities;
  std::vector<ListenerCandidate> candidates;
  for (const TcpSocketEntry& listener : facts.tcp_listeners) {
    if (!is_candidate_listener(listener)) continue;
    ListenerCandidate c;
    c.listener = listener;
    c.pid = listener.pid;
    if (const auto process = facts.processes_by_pid.find(listener.pid); process != facts.processes_by_pid.end())
      c.name = process->second.name;
    auto identity = identities.find(listener.pid);
    if (identity == identities.end()) {
      static const std::pair<std::string, std::string> kNoImage;
      const auto image = images.find(listener.pid);
      const auto& [image_path, command_line] = image != images.end() ? image->second : kNoImage;
      identity =
          identities.emplace(listener.pid, classify_process_identity(c.name + " " + image_path + " " + command_line))
              .first;
    }
    const ProcessIdentitySignals& signals = identity->second;
    c.known_tool = signals.known_tool;
    c.generic_tool = signals.generic_tool;
    c.common_app = signals.common_app;
    c.common_port = is_common_proxy_port(listener.local_port);
    if (const auto count = remote.find(listener.pid); count != remote.end()) c.remote_established = count->second;
    if (const auto labels = sources.find(pid_port_key(listener.pid, listener.local_port)); labels != sources.end()) {
      c.explicit_policy = true;
      c.policy_sources = labels->second;
    }
    c.live_local_clients = live_local.at(pid_port_index(listener.pid, listener.local_port));
    c.probe_address_taken = probe_address_taken(by_port, listener);
    c.priority = listener_priority(c);
    candidates.push_back(std::move(c));
  }
  return candidates;
}

std::strong_ordering cmp_listener_candidates(const ListenerCandidate& a, const ListenerCandidate& b) {
  // b stands on the left where larger values go first, and a on the left where smaller ones do.
  if (auto c = b.priority <=> a.priority; c != 0) return c;
  if (auto c = b.live_local_clients <=> a.live_local_clients; c != 0) return c;
  if (auto c = b.remote_established <=> a.remote_established; c != 0) return c;
  if (auto c = a.pid <=> b.pid; c != 0) return c;
  return a.listener.local_port <=> b.listener.local_port;
}

void sort_listener_candidates(std::vector<ListenerCandidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const ListenerCandidate& a, const ListenerCandidate& b) {
    return cmp_listener_candidates(a, b) < 0;
  });
}

// A generic tool name does not lift the exclusion: a common application with only that signal is
// not probed.
bool is_probe_eligible(const ListenerCandidate& c) {
  if (!c.common_app) return true;
  return c.explicit_policy || c.known_tool || c.common_port || c.live_local_clients > 0;
}

std::string candidate_probe_key(const ListenerCandidate& c) {
  return std::to_string(c.pid) + "|" + c.listener.local_address + "|" + std::to_string(c.listener.local_port);
}

std::vector<std::size_t> socks5_probe_targets(const std::vector<ListenerCandidate>& sorted) {
  std::vector<std::size_t> targets;
  for (std::size_t i = 0; i < sorted.size() && targets.size() < kSocks5ProbeBudget; ++i)
    if (is_probe_target(sorted[i])) targets.push_back(i);
  return targets;
}

std::vector<std::size_t> http_connect_probe_targets(const std::vector<ListenerCandidate>& sorted,
                                                    const std::unordered_map<std::string, bool>& socks5_results) {
  std::vector<std::size_t> targets;
  for (std::size_t i = 0; i < sorted.size() && targets.size() < kHttpConnectProbeBudget; ++i) {
    const ListenerCandidate& c = sorted[i];
    if (!is_probe_target(c) || !has_signal(c)) continue;
    const auto socks5 = socks5_results.find(candidate_probe_key(c));
    if (socks5 != socks5_results.end() && socks5->second) continue;
    targets.push_back(i);
  }
  return targets;
}

ListenerProbeOutcomes listener_probe_outcomes(const std::vector<ListenerCandidate>& sorted,
                                              const std::unordered_map<std::string, bool>& socks5_results,
                                              const std::unordered_map<std::string, std::string>& connect_results) {
  ListenerProbeOutcomes outcomes;
  for (const ListenerCandidate& c : sorted) {
    const std::string key = candidate_probe_key(c);
    ListenerProbeOutcome outcome;
    // Presence in the map means probed and the value tells the result, so a failed probe stays
    // distinct from one never made.
    if (const auto socks5 = socks5_results.find(key); socks5 != socks5_results.end()) {
      outcome.socks5_probed = true;
      outcome.socks5_ok = socks5->second;
    }
    if (const auto connect = connect_results.find(key); connect != connect_results.end()) {
      outcome.connect_probed = true;
      outcome.connect_text = connect->second;
    }
    // Set for unprobed candidates too, which lets scoring tell an exhausted budget from a
    // deliberate skip.
    outcome.eligible = is_probe_eligible(c);
    outcomes[key] = std::move(outcome);
  }
  return outcomes;
}

}  // namespace qv
