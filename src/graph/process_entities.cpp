#include "graph/process_entities.h"

#include <algorithm>
#include <utility>

#include "graph/flow_merge.h"
#include "graph/graph_model.h"
#include "graph/live_routes.h"
#include "mihomo/controller_json.h"
#include "mihomo/core_command_line.h"
#include "util/dot_separator.h"
#include "util/ip_address.h"
#include "util/regex.h"
#include "util/unicode_text.h"
#include "win/processes.h"

namespace qv {

namespace {

// The caps shorten only the detail lists; the counts in the summary rows are always the full ones.
constexpr std::size_t kMaxListenerRows = 24;
constexpr std::size_t kMaxUdpRows = 16;
constexpr std::size_t kMaxGroupEndpointsShown = 3;

// Evidence of a flow that reached the owner of a configured proxy listener.
constexpr std::string_view kConfiguredOwnerPattern =
    "(?i)configured endpoint.*listener owner|configured endpoint \\+ local listener owner";

std::string entity_sub(std::string_view profile_name, std::uint32_t pid) {
  return dot_join({profile_name, "PID " + std::to_string(pid)});
}

// A process without listeners gets no row at all. With 30 listeners the summary shows 30 and the
// first endpoint, and the detail holds 24 endpoints plus a last row saying "6 additional
// listeners".
std::optional<NodeItem> listener_row(const ProcessProfile& profile) {
  const std::size_t n = profile.listeners.size();
  if (n == 0) return std::nullopt;
  std::vector<NodeItem> rows;
  for (std::size_t i = 0; i < n && i < kMaxListenerRows; ++i) {
    const TcpSocketEntry& listener = profile.listeners[i];
    rows.push_back(make_item("listen-" + std::to_string(i + 1), "listen",
                             format_host_port(listener.local_address, listener.local_port), "", "", row_role::kProp));
  }
  if (n > kMaxListenerRows)
    rows.push_back(make_item("listen-more", "more", std::to_string(n - kMaxListenerRows) + " additional listeners", "",
                             "visual detail capped; full inventory remains in report table", row_role::kProp));
  const TcpSocketEntry& first = profile.listeners.front();
  NodeItem row = make_item("listeners", "listeners",
                           dot_join({std::to_string(n), format_host_port(first.local_address, first.local_port)}), "",
                           "click to inspect; endpoints merged by process", row_role::kProp);
  row.detail = ItemDetail{"TCP listeners", entity_sub(profile.name, profile.pid), std::string(detail_kind::kSocket), "",
                          std::move(rows)};
  return row;
}

// Follows the same scheme as the listeners with a lower cap: 20 bindings give 16 detail rows and
// one for the other 4.
std::optional<NodeItem> udp_row(const ProcessProfile& profile) {
  const std::size_t n = profile.udp_sockets.size();
  if (n == 0) return std::nullopt;
  std::vector<NodeItem> rows;
  for (std::size_t i = 0; i < n && i < kMaxUdpRows; ++i) {
    const UdpSocketEntry& socket = profile.udp_sockets[i];
    rows.push_back(make_item("udp-" + std::to_string(i + 1), "UDP",
                             format_host_port(socket.local_address, socket.local_port), "", "", row_role::kProp));
  }
  if (n > kMaxUdpRows)
    rows.push_back(make_item("udp-more", "more", std::to_string(n - kMaxUdpRows) + " additional bindings", "",
                             "visual detail capped", row_role::kProp));
  NodeItem row = make_item("udp", "UDP binds", std::to_string(n), "", "click to inspect", row_role::kProp);
  row.detail = ItemDetail{"UDP bindings", entity_sub(profile.name, profile.pid), std::string(detail_kind::kSocket), "",
                          std::move(rows)};
  return row;
}

// The first call for a pid may have to compute the route groups, which is why the context is not
// const here. The total adds up sockets, not the endpoints shown: groups of 7 and 2 sockets give
// 9, however few peers their rows list.
std::optional<NodeItem> remote_sockets_row(GraphContext& context, std::uint32_t pid) {
  const std::vector<LiveRouteGroup> groups = group_live_sockets_by_route(context, pid);
  std::vector<NodeItem> rows;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const LiveRouteGroup& group = groups[i];
    // Taking the smaller of the two sizes keeps the end of the range inside a list with fewer than
    // three endpoints.
    const std::vector<std::string> shown(
        group.remote_endpoints.begin(),
        group.remote_endpoints.begin() +
            static_cast<std::ptrdiff_t>(std::min(group.remote_endpoints.size(), kMaxGroupEndpointsShown)));
    rows.push_back(make_item("remote-route-" + std::to_string(i + 1),
                             dot_join({family_label(group.family), group.label}),
                             std::to_string(group.socket_count) + " socket(s)", "", join(shown, " | "),
                             row_role::kProp));
    total += group.socket_count;
  }
  // Each group counts at least one socket, so a total of 0 means there are no groups.
  if (total == 0) return std::nullopt;
  NodeItem row = make_item("remote-sockets", "remote sockets", std::to_string(total), "",
                           "process-wide established sockets; click to inspect route groups", row_role::kProp);
  row.detail = ItemDetail{"Remote socket groups", "passive process-wide evidence", std::string(detail_kind::kSocket),
                          "", std::move(rows)};
  return row;
}

// The command line as a profile keeps it: a core's as its record keeps
// it (masked with every secret the core was asked with), any other's
// without the value of a secret option.
std::string kept_command_line(const Facts& facts, std::uint32_t pid, std::string_view command_line) {
  if (const CoreInfo* core = core_info_of(facts, pid)) return core->process.command_line;
  return redact_secret(command_line, "");
}

}  // namespace

// The first entry with the pid wins. The pointer leads into facts.core_infos and stays valid only
// while that list is unchanged.
const CoreInfo* core_info_of(const Facts& facts, std::uint32_t pid) {
  for (const CoreInfo& core : facts.core_infos)
    if (core.pid == pid) return &core;
  return nullptr;
}

bool is_configured_owner_evidence(std::string_view evidence) {
  // The pattern is compiled once, on the first call. Should that fail, no evidence counts as a
  // configured owner.
  static const std::optional<Regex> pattern = regex_compile(kConfiguredOwnerPattern);
  return pattern && regex_search(*pattern, evidence);
}

std::optional<ProcessProfile> get_process_profile(GraphContext& context, std::uint32_t pid) {
  if (auto it = context.process_profiles.find(pid); it != context.process_profiles.end()) return it->second;

  const Facts& facts = context.facts;
  const auto snapshot_it = facts.processes_by_pid.find(pid);
  const ProcessEntry* snapshot = snapshot_it == facts.processes_by_pid.end() ? nullptr : &snapshot_it->second;
  const std::optional<ProcessEntry> image = query_process_image(pid);

  ProcessProfile profile;
  profile.pid = pid;
  if (snapshot && !snapshot->name.empty()) {
    profile.name = snapshot->name;
    if (image) {
      profile.image_path = image->image_path;
      profile.command_line = kept_command_line(facts, pid, image->command_line);
    }
  } else if (image) {
    profile.name = image->name;
    profile.image_path = image->image_path;
    profile.command_line = kept_command_line(facts, pid, image->command_line);
  } else if (!snapshot) {
    return std::nullopt;
  }

  for (const TcpSocketEntry& listener : facts.tcp_listeners)
    if (listener.pid == pid) profile.listeners.push_back(listener);
  for (const UdpSocketEntry& socket : facts.udp_sockets)
    if (socket.pid == pid) profile.udp_sockets.push_back(socket);

  context.process_profiles.insert_or_assign(pid, profile);
  return profile;
}

std::string add_process_entity_node(GraphContext& context, std::uint32_t pid, std::int64_t layer,
                                    const FlowEntry& flow) {
  const std::optional<ProcessProfile> profile = get_process_profile(context, pid);
  if (!profile) return {};

  const std::uint64_t level = layer < 0 ? 0 : static_cast<std::uint64_t>(layer);
  const std::string key = std::to_string(level) + "|" + std::to_string(pid);
  if (auto it = context.entity_nodes.find(key); it != context.entity_nodes.end()) {
    const std::string id = it->second;
    merge_flow_contexts(context, id, "proc", flow);
    return id;
  }

  const std::string id = "proc-" + std::to_string(pid) + "-l" + std::to_string(level);
  const CoreInfo* core = core_info_of(context.facts, pid);

  std::vector<NodeItem> rows;
  rows.push_back(
      make_item("pid", "PID", std::to_string(pid), "", "entity layer " + std::to_string(level), row_role::kProp));
  if (std::optional<NodeItem> row = listener_row(*profile)) rows.push_back(std::move(*row));
  if (std::optional<NodeItem> row = udp_row(*profile)) rows.push_back(std::move(*row));
  if (std::optional<NodeItem> row = remote_sockets_row(context, pid)) rows.push_back(std::move(*row));
  if (core) {
    if (core->api_ok)
      rows.push_back(make_item("api", "API", core->api_endpoint, status_text::kOk, "", row_role::kProp));
    if (core->connections_cut_at)
      rows.push_back(make_item("connections", "connections",
                               "list cut at " + std::to_string(*core->connections_cut_at) + " entries",
                               status_text::kWarn,
                               "controller reply read to 4 MiB or " + std::to_string(kMaxKeptConnections) +
                                   " entries; later entries unread", row_role::kProp));
    if (!core->find_process_mode.empty())
      rows.push_back(make_item("findproc", "find-process", core->find_process_mode, "", "", row_role::kProp));
  }

  const std::string sub =
      dot_join({core ? "proxy core" : "local connector/process", "entity layer " + std::to_string(level)});
  add_node(context, id, profile->name, sub, node_kind::kCore, status_text::kOk, std::move(rows), false);
  context.entity_pids.insert(pid);
  if (GraphNode* node = find_node(context, id)) {
    node->processId = pid;
    node->layer = level;
  }
  context.entity_nodes.emplace(key, id);
  merge_flow_contexts(context, id, "proc", flow);
  return id;
}

// Refused flows leave no key behind, because the limits are checked before the key is inserted. A
// flow dropped for its depth therefore does not block a shallower one with the same node, kind and
// rule.
void record_flow_context(GraphContext& context, FlowContext flow) {
  if (flow.node_id.empty()) return;
  // The sign is tested before the cast, since a negative depth would turn into a huge unsigned
  // number. With maxDepth 4, depth 4 is kept and depth 5 is dropped.
  if (flow.depth > 0 && static_cast<std::uint64_t>(flow.depth) > context.limits.maxDepth) return;
  // Once the graph holds maxNodes nodes, further contexts are refused even for nodes that already
  // exist.
  if (context.nodes.size() >= context.limits.maxNodes) return;

  // Configured-owner evidence outranks the rule, so a flow that has both is filed as "configured".
  const std::string_view kind = is_configured_owner_evidence(flow.evidence) ? "configured"
                                : !flow.rule.empty()                        ? "rule"
                                                                            : "generic";
  // Depth and the evidence wording are not part of the key. Of two flows that differ only in
  // those, the first is kept, unless the wording changes the kind.
  std::string key;
  key.append(flow.node_id).append("|").append(kind).append("|").append(flow.rule);
  if (!context.flow_context_keys.insert(key).second) return;
  context.flow_contexts.push_back(std::move(flow));
}

}  // namespace qv
