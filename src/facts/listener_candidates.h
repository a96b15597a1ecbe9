// Local TCP listeners that might be proxies: the policy references that
// point at them, the process and socket signals that describe them, the
// priority that ranks them, and which of them the two protocol probes get.
// Everything here is pure; facts/local_proxy_listeners.h reads the system
// and runs the probes.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "facts/facts.h"
#include "facts/proxy_references.h"
#include "win/table_records.h"

namespace qv {

// One listener bound to a loopback or unspecified address with a known owner.
struct ListenerCandidate {
  TcpSocketEntry listener;                  // host: its local address, port: its local port
  std::string name;                         // from the process-id map, "" when absent
  std::vector<std::string> policy_sources;  // labels of the references to it, first-seen order
  std::uint64_t remote_established = 0;     // the owner's established sockets to remote peers
  std::uint64_t live_local_clients = 0;     // established sockets on this port with a local peer
  std::int64_t priority = 0;
  std::uint32_t pid = 0;  // never 0
  bool known_tool = false;
  bool generic_tool = false;
  bool common_app = false;
  bool common_port = false;
  bool explicit_policy = false;  // a policy reference points at this listener
  // A wildcard listener whose probe address, the loopback address of its
  // family, another process listens on at this port: a probe sent there is
  // answered by that process, so this listener is not probed.
  bool probe_address_taken = false;

  friend bool operator==(const ListenerCandidate&, const ListenerCandidate&) = default;
};

// The probe facts of one candidate, looked up by candidate_probe_key.
struct ListenerProbeOutcome {
  bool socks5_ok = false;    // answered as a SOCKS5 server; false when not probed
  std::string connect_text;  // the HTTP CONNECT verdict, "" when none or not probed
  bool socks5_probed = false;
  bool connect_probed = false;
  bool eligible = false;

  friend bool operator==(const ListenerProbeOutcome&, const ListenerProbeOutcome&) = default;
};

using ListenerProbeOutcomes = std::unordered_map<std::string, ListenerProbeOutcome>;
// Policy source labels under "{pid}|{port}" of the listening socket they point at.
using ListenerPolicySources = std::unordered_map<std::string, std::vector<std::string>>;
// (image path, command line) by process id, both "" for a process that could not be opened.
using ProcessImages = std::unordered_map<std::uint32_t, std::pair<std::string, std::string>>;

inline constexpr std::size_t kSocks5ProbeBudget = 72;
inline constexpr std::size_t kHttpConnectProbeBudget = 36;

// The proxy environment variables, in the order they are read.
inline constexpr std::string_view kProxyEnvironmentVariables[] = {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                                                                  "FTP_PROXY", "SOCKS_PROXY"};

// The references of the policy texts: the WinINET ProxyServer text ("WinINET",
// only while the system proxy is active), the WinHTTP text ("WinHTTP"), then
// each variable of proxy_environment, given as (name, value) pairs of the set,
// non-empty variables in kProxyEnvironmentVariables order ("ENV:{name}").
std::vector<ProxyEndpoint> listener_policy_references(
    const Facts& facts, const std::vector<std::pair<std::string, std::string>>& proxy_environment);

// Which listening socket each local or unspecified reference points at: on
// the reference's port, the first bound to the very address; for a loopback
// host the first bound to loopback or a wildcard; for a wildcard host the
// first on the port. Narrower than find_listener_for_endpoint: a LAN address
// of this machine matches only a socket bound to exactly it. Sockets with
// process id 0 are passed over.
ListenerPolicySources listener_policy_sources(const Facts& facts, const std::vector<ProxyEndpoint>& references);

// A listening socket that can be a candidate: bound to a loopback host or an
// unspecified address, owned by a known process (pid not 0).
bool is_candidate_listener(const TcpSocketEntry& listener);

// The identity signals of "name image-path command-line".
struct ProcessIdentitySignals {
  bool known_tool = false;
  bool generic_tool = false;
  bool common_app = false;

  friend bool operator==(const ProcessIdentitySignals&, const ProcessIdentitySignals&) = default;
};
ProcessIdentitySignals classify_process_identity(std::string_view identity);

// 1080, 1081, 3128, 7890, 7891, 7892, 8080, 8118, 8888, 9050, 10808, 10809, 10080.
bool is_common_proxy_port(std::uint16_t port);

// 2600 explicit, 1800 known tool (else 180 generic tool), 250 common port,
// 10 per remote socket up to 420, 180 per live local client up to 720,
// −1200 for a common application.
std::int64_t listener_priority(const ListenerCandidate& candidate);

// Every candidate listener of Facts, in the listening sockets' order, with
// its signals, priority and whether its probe address is another process's.
std::vector<ListenerCandidate> build_listener_candidates(const Facts& facts, const ListenerPolicySources& sources,
                                                         const ProcessImages& images);

// Priority descending, then live local clients descending, remote sockets
// descending, pid ascending, port ascending.
std::strong_ordering cmp_listener_candidates(const ListenerCandidate& a, const ListenerCandidate& b);
// A stable sort by cmp_listener_candidates: full ties keep their order.
void sort_listener_candidates(std::vector<ListenerCandidate>& candidates);

// Not a common application, or one with a reason to look anyway (explicit,
// known tool, common port, live local clients).
bool is_probe_eligible(const ListenerCandidate& candidate);

// "{pid}|{host as stored}|{port}".
std::string candidate_probe_key(const ListenerCandidate& candidate);

// Positions in the sorted list of the first kSocks5ProbeBudget eligible
// candidates whose probe address is not another process's.
std::vector<std::size_t> socks5_probe_targets(const std::vector<ListenerCandidate>& sorted);
// Positions of the first kHttpConnectProbeBudget eligible candidates without a
// SOCKS5 success that have a signal (explicit, known or generic tool, common
// port, live local clients), again none whose probe address is another
// process's.
std::vector<std::size_t> http_connect_probe_targets(const std::vector<ListenerCandidate>& sorted,
                                                    const std::unordered_map<std::string, bool>& socks5_results);

// One outcome per probe key from the two runs' results (a later candidate
// with the same key replaces an earlier one).
ListenerProbeOutcomes listener_probe_outcomes(const std::vector<ListenerCandidate>& sorted,
                                              const std::unordered_map<std::string, bool>& socks5_results,
                                              const std::unordered_map<std::string, std::string>& connect_results);

}  // namespace qv
