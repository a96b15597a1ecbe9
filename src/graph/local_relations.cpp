/*
 * Works out which local processes a given process passes its traffic to. index_local_relations
 * reads the socket table once, and each local_relations call then uses that index and fills its
 * lazy parts. Relations seen on sockets are collected first; a proxy core's configured outbounds
 * then annotate a matching one or add a weaker one, so the two steps cannot be swapped. The index
 * holds positions in facts.tcp_connections and core_infos, so the same unchanged Facts must go
 * with it throughout.
 */
#include "graph/local_relations.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "facts/proxy_references.h"
#include "mihomo/controller_json.h"
#include "util/ip_address.h"
#include "util/text_functions.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

constexpr std::size_t kMaxChainLabels = 3;

constexpr std::string_view kPeerOwnerEvidence = "live local TCP + reverse peer owner";
constexpr std::string_view kListenerOwnerEvidence = "live local TCP + listener owner fallback";
constexpr std::string_view kConfigEvidence = "runtime-config local endpoint + listener owner";
constexpr std::string_view kConfigHint = " + runtime-config hint";
// The three values rank the proof: a matched peer socket, then a listener on the reached endpoint,
// then configuration without an observed connection.
constexpr double kPeerOwnerConfidence = 1.0;
constexpr double kListenerOwnerConfidence = 0.96;
constexpr double kConfigConfidence = 0.72;

// The cast comes before the shift because a 16-bit port would be promoted to signed int, which a
// port of 32768 or more would overflow. Local port 50000 and remote port 7890 give 50000 * 65536 +
// 7890 = 3276807890.
std::uint32_t port_pair(std::uint16_t local_port, std::uint16_t remote_port) {
  return static_cast<std::uint32_t>(local_port) << 16 | remote_port;
}

// The position is written only on a match. It also selects the core's slot in core_chain_labels.
const CoreInfo* core_of(const Facts& facts, std::uint32_t pid, std::size_t* position) {
  for (std::size_t i = 0; i < facts.core_infos.size(); ++i) {
    if (facts.core_infos[i].pid != pid) continue;
    *position = i;
    return &facts.core_infos[i];
  }
  return nullptr;
}

// The one process that owns the other end of socket s, if the table names
// exactly one.
std::optional<std::uint32_t> peer_owner(const Facts& facts, const LocalRelationIndex& index, const TcpSocketEntry& s) {
  // The other end sees the ports swapped: for a socket from port 50000 to port 7890, the row
  // sought has local port 7890 and remote port 50000.
  const std::uint32_t key = port_pair(s.remote_port, s.local_port);
  // Position 0 is the smallest second member, so the search lands on the first entry with this
  // key.
  auto it = std::lower_bound(index.by_ports.begin(), index.by_ports.end(), std::pair<std::uint32_t, std::size_t>{key, 0});
  std::vector<std::uint32_t> owners;
  for (; it != index.by_ports.end() && it->first == key; ++it) {
    const TcpSocketEntry& t = facts.tcp_connections[it->second];
    if (t.pid == s.pid) continue;
    // Unrelated connections can share a port pair, so both addresses have to match crosswise as
    // well.
    if (!same_address(t.local_address, s.remote_address) || !same_address(t.remote_address, s.local_address)) continue;
    owners.push_back(t.pid);
  }
  // Several rows of one process count as one owner. Two different pids leave the owner undecided,
  // and the caller then tries the listener.
  std::sort(owners.begin(), owners.end());
  owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
  if (owners.size() != 1) return std::nullopt;
  return owners.front();
}

// The process's established connections toward this machine.
const std::vector<std::size_t>& local_sockets_of(const Facts& facts, LocalRelationIndex& index, std::uint32_t pid) {
  // The entry exists before it is filled, so a process without local connections is remembered as
  // empty. The returned reference survives later insertions, because an unordered_map does not
  // move its elements.
  auto [it, inserted] = index.local_sockets.try_emplace(pid);
  if (!inserted) return it->second;
  if (auto own = index.established.find(pid); own != index.established.end()) {
    for (std::size_t position : own->second)
      if (is_local_address(facts, facts.tcp_connections[position].remote_address)) it->second.push_back(position);
  }
  return it->second;
}

// The pointer leads into the vector, so it must not be used after another relation is appended.
LocalRelation* find_relation(std::vector<LocalRelation>& relations, std::uint32_t target, std::string_view endpoint) {
  for (LocalRelation& relation : relations)
    if (relation.target_pid == target && relation.endpoint == endpoint) return &relation;
  return nullptr;
}

// The relations found through the process's own sockets, in table order.
void add_socket_relations(const Facts& facts, LocalRelationIndex& index, std::uint32_t pid,
                          std::vector<LocalRelation>& relations) {
  // A process that listens on nothing has no entry here, and all its local sockets then count as
  // opened by it.
  const auto own_ports = index.listen_ports.find(pid);
  for (std::size_t position : local_sockets_of(facts, index, pid)) {
    const TcpSocketEntry& s = facts.tcp_connections[position];
    // Accepted, not opened: its peer is a client of this process.
    if (own_ports != index.listen_ports.end() && own_ports->second.count(s.local_port) != 0) continue;

    std::uint32_t target = 0;
    std::string_view evidence;
    double confidence = 0;
    // An owner of 0 is treated like no owner, so the listener lookup still gets its turn.
    if (const auto owner = peer_owner(facts, index, s); owner && *owner != 0 && *owner != pid) {
      target = *owner, evidence = kPeerOwnerEvidence, confidence = kPeerOwnerConfidence;
    } else if (const auto listener = find_listener_for_endpoint(facts, s.remote_address, s.remote_port);
               listener && listener->pid != 0 && listener->pid != pid) {
      target = listener->pid, evidence = kListenerOwnerEvidence, confidence = kListenerOwnerConfidence;
    } else {
      continue;
    }
    std::string endpoint = format_host_port(s.remote_address, s.remote_port);
    // Ten connections to the same endpoint of the same process give one relation, and the first
    // one's evidence and confidence stay.
    if (find_relation(relations, target, endpoint)) continue;
    relations.push_back(LocalRelation{std::move(endpoint), "", "", std::string(evidence), "", confidence, target});
  }
}

// The relations a proxy core's configured outbounds give.
void add_config_relations(const Facts& facts, const CoreInfo& core, const TextMap<std::vector<std::string>>& labels,
                          std::string_view rule, std::vector<LocalRelation>& relations) {
  for (const ConfiguredProxy& outbound : core.proxies) {
    const std::optional<TcpSocketEntry> listener = find_listener_for_endpoint(facts, outbound.server, outbound.port);
    // An outbound whose server is not served on this machine, or is served by the core itself,
    // gives no relation.
    if (!listener || listener->pid == 0 || listener->pid == core.pid) continue;
    std::string endpoint = format_host_port(outbound.server, outbound.port);

    std::string chains;
    if (!outbound.name.empty()) {
      if (auto it = labels.find(outbound.name); it != labels.end()) chains = join(it->second, " | ");
    }

    // A socket already proved this relation, so the configuration adds names and the hint while
    // the confidence stays as it was. The rule is not consulted on this path.
    if (LocalRelation* known = find_relation(relations, listener->pid, endpoint)) {
      known->outbound_name = outbound.name;
      known->outbound_type = outbound.proxy_type;
      known->evidence += kConfigHint;
      if (!chains.empty()) known->chains = std::move(chains);
      continue;
    }
    // The rule filters only relations that rest on configuration alone. It is a substring test:
    // the outbound's name has to occur somewhere in the rule text.
    if (rule.empty() || outbound.name.empty() || contains(rule, outbound.name))
      relations.push_back(LocalRelation{std::move(endpoint), outbound.name, outbound.proxy_type,
                                        std::string(kConfigEvidence), std::move(chains), kConfigConfidence,
                                        listener->pid});
  }
}

// Each name in a connection's chain receives that connection's label: chains A and B with label R
// put R under both. A connection without a label still creates the entries, and their empty lists
// later join to an empty text.
TextMap<std::vector<std::string>> chain_labels(const CoreInfo& core) {
  TextMap<std::vector<std::string>> labels;
  for (const nlohmann::json& entry : core.connections) {
    const std::vector<std::string> chains = connection_chains(entry);
    if (chains.empty()) continue;
    const std::string label = connection_route_label(entry);
    for (const std::string& name : chains) {
      std::vector<std::string>& list = labels[name];
      if (!label.empty() && list.size() < kMaxChainLabels && !list_contains_str(list, label)) list.push_back(label);
    }
  }
  return labels;
}

}  // namespace

LocalRelationIndex index_local_relations(const Facts& facts) {
  LocalRelationIndex index;
  for (std::size_t i = 0; i < facts.tcp_connections.size(); ++i) {
    const TcpSocketEntry& socket = facts.tcp_connections[i];
    if (socket.state != kTcpStateEstablished) continue;
    index.by_ports.emplace_back(port_pair(socket.local_port, socket.remote_port), i);
    index.established[socket.pid].push_back(i);
  }
  // peer_owner searches this list by bisection and reads equal keys as one run, so it has to be
  // sorted before first use.
  std::sort(index.by_ports.begin(), index.by_ports.end());
  for (const TcpSocketEntry& listener : facts.tcp_listeners) index.listen_ports[listener.pid].insert(listener.local_port);
  index.core_chain_labels.resize(facts.core_infos.size());
  return index;
}

std::vector<LocalRelation> local_relations(const Facts& facts, LocalRelationIndex& index, std::uint32_t pid,
                                           std::string_view rule) {
  std::vector<LocalRelation> relations;
  add_socket_relations(facts, index, pid, relations);
  std::size_t position = 0;
  if (const CoreInfo* core = core_of(facts, pid, &position); core && !core->proxies.empty()) {
    if (index.core_chain_labels.size() <= position) index.core_chain_labels.resize(position + 1);
    std::optional<TextMap<std::vector<std::string>>>& labels = index.core_chain_labels[position];
    // The labels do not depend on the rule, so they are built once per core. The relations do
    // depend on it and are worked out anew on each call.
    if (!labels) labels = chain_labels(*core);
    add_config_relations(facts, *core, *labels, rule, relations);
  }
  std::stable_sort(relations.begin(), relations.end(), [](const LocalRelation& a, const LocalRelation& b) {
    if (a.target_pid != b.target_pid) return a.target_pid < b.target_pid;
    return a.endpoint < b.endpoint;
  });
  return relations;
}

}  // namespace qv
