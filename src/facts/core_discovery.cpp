/*
 * Finds the processes that may be proxy cores and the local controller addresses to ask about one
 * of them. Process ids are merged from known proxy processes, candidate listeners and socket
 * owners whose identity passes the name patterns below. For one core, controller_candidates lists
 * addresses and marks those that may be sent the secret, and first_answering_controller picks from
 * probe results. Both that marking and the public reaches_another_process rest on the same check
 * of who listens on a port.
 */
#include "facts/core_discovery.h"

#include <algorithm>
#include <optional>
#include <set>

#include "facts/listeners_by_port.h"
#include "facts/proxy_references.h"
#include "mihomo/controller_address.h"
#include "util/ip_address.h"
#include "util/regex.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

constexpr std::string_view kBroadCorePattern =
    "(?i)(mihomo|clash|verge-mihomo|sing[- ]?box|singbox|xray|v2ray|gost|trojan|hysteria|naive|shadowsocks|ssr|"
    "tun2socks|wireguard|openvpn|tailscale|zerotier|proxy|tunnel)";
// Overrides the common-application pattern. It leaves out the bare words "proxy" and "tunnel",
// which are too general to outweigh an application's name.
constexpr std::string_view kKnownToolPattern =
    "(?i)(mihomo|clash|verge|v2ray|xray|sing[- ]?box|shadowsocks|ssr|trojan|naive|hysteria|tun2socks|openvpn|"
    "wireguard|tailscale|zerotier|gost|proxifier|hiddify|surge)";
// The name must fill a whole path part or word: "C:\Apps\chrome.exe" matches, "chromedriver" does
// not.
constexpr std::string_view kCommonApplicationPattern =
    "(?i)(^|[\\\\/\\s])(chrome|msedge|firefox|steam|steamwebhelper|epicgameslauncher|battle\\.net|discord|qq|"
    "weixin|wechat|teams|spotify|onedrive|outlook|winword|excel|powerpnt|code|devenv)(?:\\.exe)?(?:$|[\\\\/\\s])";
constexpr std::string_view kCoreNamePattern = "(?i)mihomo|clash|verge-mihomo";

constexpr std::uint16_t kHighestReservedPort = 1024;

// A pattern that failed to compile matches nothing.
bool matches(const std::optional<Regex>& regex, std::string_view text) {
  return regex && regex_search(*regex, text);
}

// Each pattern is compiled once per process; matching a const pattern is
// safe from any thread.
const std::optional<Regex>& broad_core_regex() {
  static const std::optional<Regex> regex = regex_compile(kBroadCorePattern);
  return regex;
}

const std::optional<Regex>& known_tool_regex() {
  static const std::optional<Regex> regex = regex_compile(kKnownToolPattern);
  return regex;
}

const std::optional<Regex>& common_application_regex() {
  static const std::optional<Regex> regex = regex_compile(kCommonApplicationPattern);
  return regex;
}

const std::optional<Regex>& core_name_regex() {
  static const std::optional<Regex> regex = regex_compile(kCoreNamePattern);
  return regex;
}

// Tells whether a connection to host could arrive at a listener of a process other than the core.
// on_port must already be limited to one port, since only addresses are compared here. A listener
// with pid 0 has no known owner and does not count as another process.
bool reaches_another_process_on(const Facts& facts, const std::vector<const TcpSocketEntry*>& on_port,
                                std::string_view host, std::uint32_t core_pid) {
  const auto another = [core_pid](const TcpSocketEntry* listener) {
    return listener->pid != 0 && listener->pid != core_pid;
  };
  const auto bound_to = [&on_port](std::string_view address) {
    std::vector<const TcpSocketEntry*> bound;
    for (const TcpSocketEntry* listener : on_port)
      if (same_address(listener->local_address, address)) bound.push_back(listener);
    return bound;
  };
  // An exact bind decides; without one, for an address of this machine, the
  // wildcard of its family, and for IPv4 then a dual-stack "::".
  const auto literal_reaches_another = [&](std::string_view address) {
    std::vector<const TcpSocketEntry*> reached = bound_to(address);
    if (reached.empty() && is_local_address(facts, address)) {
      // The dereference needs an address that parses: callers pass a host that has just parsed or
      // one of the loopback literals.
      const bool v6 = parse_ip_literal(address)->v6;
      reached = bound_to(v6 ? "::" : "0.0.0.0");
      if (reached.empty() && !v6) reached = bound_to("::");
    }
    return std::any_of(reached.begin(), reached.end(), another);
  };

  if (on_port.empty()) return false;
  if (parse_ip_literal(host)) return literal_reaches_another(host);
  if (!is_local_address(facts, host)) return false;
  // A loopback name may lead to either family, so a foreign listener on one of them is enough.
  if (is_loopback_host(host)) return literal_reaches_another("127.0.0.1") || literal_reaches_another("::1");
  // Any other local name cannot be tied to one bind, so every listener on the port is considered.
  return std::any_of(on_port.begin(), on_port.end(), another);
}

}  // namespace

std::vector<std::uint32_t> socket_owner_pids(const std::vector<TcpSocketEntry>& tcp_listeners,
                                             const std::vector<UdpSocketEntry>& udp_sockets) {
  // The set drops duplicates and gives the ids in ascending order.
  std::set<std::uint32_t> owners;
  for (const TcpSocketEntry& row : tcp_listeners)
    if (row.pid != 0) owners.insert(row.pid);
  for (const UdpSocketEntry& row : udp_sockets)
    if (row.pid != 0) owners.insert(row.pid);
  return {owners.begin(), owners.end()};
}

// "chrome.exe proxy" matches the broad pattern but is rejected as a common application.
// "chrome.exe clash" is accepted, because a known tool's name outweighs the application's.
bool identity_names_core_tool(std::string_view identity) {
  return matches(broad_core_regex(), identity) &&
         (matches(known_tool_regex(), identity) || !matches(common_application_regex(), identity));
}

bool is_mihomo_name(std::string_view name) { return matches(core_name_regex(), name); }

std::vector<std::uint32_t> core_candidate_pids(
    const std::vector<ProcessEntry>& proxy_processes, const std::vector<ListenerAssessment>& candidate_listeners,
    const std::vector<std::pair<std::uint32_t, std::string>>& socket_owner_identities) {
  std::set<std::uint32_t> pids;
  for (const ProcessEntry& process : proxy_processes) pids.insert(process.pid);
  for (const ListenerAssessment& listener : candidate_listeners) pids.insert(listener.pid);
  for (const auto& [pid, identity] : socket_owner_identities)
    if (identity_names_core_tool(identity)) pids.insert(pid);
  // Processes and listeners are inserted unchecked, so the "no owner" id 0 is removed once, after
  // all three sources.
  pids.erase(0);
  return {pids.begin(), pids.end()};
}

// Indexes all listeners on each call, which suits a single question; controller_candidates shares
// one index across its whole list.
bool reaches_another_process(const Facts& facts, std::string_view host, std::uint16_t port, std::uint32_t core_pid) {
  return reaches_another_process_on(facts, ListenersByPort(facts.tcp_listeners).on(port), host, core_pid);
}

std::vector<ControllerCandidate> controller_candidates(std::string_view controller_text, std::uint32_t core_pid,
                                                       const Facts& facts) {
  std::vector<ControllerCandidate> candidates;
  // The given address starts with the secret allowed unless it is HTTPS. The two fixed addresses
  // start without it and gain it only by merging with an equal address that has it.
  if (!controller_text.empty() && controller_text.front() != '\\')
    candidates.push_back({std::string(controller_text), !controller_address_is_https(controller_text)});
  candidates.push_back({"127.0.0.1:9097", false});
  candidates.push_back({"127.0.0.1:9090", false});
  for (const TcpSocketEntry& listener : facts.tcp_listeners) {
    // Port 1024 itself is still skipped; 1025 is the first one taken.
    if (listener.pid != core_pid || listener.local_port <= kHighestReservedPort) continue;
    if (!is_loopback_host(listener.local_address) && !is_unspecified_address(listener.local_address)) continue;
    // An IPv6 or other loopback listener shares its port number with
    // whatever holds 127.0.0.1 there: asked, but without the secret.
    const bool reached = listener.local_address == "127.0.0.1" || listener.local_address == "0.0.0.0";
    candidates.push_back({"127.0.0.1:" + std::to_string(listener.local_port), reached});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ControllerCandidate& a, const ControllerCandidate& b) { return a.address < b.address; });
  std::vector<ControllerCandidate> unique;
  for (ControllerCandidate& candidate : candidates) {
    if (!unique.empty() && unique.back().address == candidate.address) {
      unique.back().may_send_secret = unique.back().may_send_secret || candidate.may_send_secret;
      continue;
    }
    unique.push_back(std::move(candidate));
  }
  // This last pass can only withdraw the secret. It overrides even the given address when another
  // process would receive the connection.
  const ListenersByPort by_port(facts.tcp_listeners);
  for (ControllerCandidate& candidate : unique) {
    if (!candidate.may_send_secret) continue;
    const auto endpoint = parse_controller_address(candidate.address);
    if (endpoint && reaches_another_process_on(facts, by_port.on(endpoint->port), endpoint->host, core_pid))
      candidate.may_send_secret = false;
  }
  return unique;
}

// List order decides, not speed: with results empty, failed, ok, ok, the third is returned.
std::optional<ControllerProbeResult> first_answering_controller(
    const std::vector<std::optional<ControllerProbeResult>>& results) {
  for (const auto& result : results)
    if (result && result->ok) return result;
  return std::nullopt;
}

}  // namespace qv
