/*
 * Turns ranked core matches into graph elements on a captured node: a capture row, the core's
 * entity node one layer deeper, an edge between them and queued flow contexts that let tracing go
 * on from the core. The matches are first grouped by process id, so a core matched through several
 * routes gets one row with the routes as detail. The context holds the captures already seen under
 * each node and core, and the row is rebuilt from that list when another flow reaches the same
 * node. The pid path carried along with a flow bounds how often one process is followed in a loop.
 */
#include "graph/capture_owners.h"

#include <algorithm>
#include <string>
#include <utility>

#include "graph/core_ranking.h"
#include "graph/graph_model.h"
#include "graph/process_entities.h"
#include "util/dot_separator.h"
#include "util/numbers.h"

namespace qv {

namespace {

constexpr std::size_t kMaxCaptureRows = 12;

// A group is created just before its first match is pushed, so the list has at least one entry and
// front() and best_by_confidence can rely on that.
struct CoreGroup {
  std::uint32_t pid = 0;
  std::vector<CoreMatch> matches;
};

// Keeps the order in which pids first appear, so the groups stay in rank order: matches for pids
// 10, 20, 10 give group 10 with two matches, then group 20 with one. The core indexes must belong
// to these facts, since they are used unchecked.
std::vector<CoreGroup> group_by_pid(const Facts& facts, const std::vector<CoreMatch>& matches) {
  std::vector<CoreGroup> groups;
  for (const CoreMatch& match : matches) {
    const std::uint32_t pid = facts.core_infos[match.core_index].pid;
    auto it = std::find_if(groups.begin(), groups.end(), [pid](const CoreGroup& g) { return g.pid == pid; });
    if (it == groups.end()) it = groups.insert(groups.end(), CoreGroup{pid, {}});
    it->matches.push_back(match);
  }
  return groups;
}

// Adds the group's captures to the node's list for this core and returns
// the whole list (every capture of the core under the node so far).
const std::vector<CaptureFlow>& accumulate_captures(GraphContext& context, std::string_view node_id,
                                                    const CoreGroup& group) {
  // Node and pid together form the key, so one core capturing two nodes keeps two separate lists.
  const std::string key = std::string(node_id) + "|" + std::to_string(group.pid);
  std::vector<CaptureFlow>& list = context.capture_flows[key];
  for (const CoreMatch& match : group.matches) {
    // A match with the same label, evidence and confidence counts once, however many flows bring
    // it here. The evidence may contain a connection count, so a different count makes a new
    // capture.
    std::string flow_key = match.route_label + "|" + match.evidence + "|" + shortest_decimal(match.confidence);
    const bool present =
        std::any_of(list.begin(), list.end(), [&](const CaptureFlow& flow) { return flow.key == flow_key; });
    if (!present) list.push_back(CaptureFlow{std::move(flow_key), match.route_label, match.evidence, match.confidence});
  }
  return list;
}

NodeItem capture_row(const CoreInfo& core, std::uint32_t pid, const std::vector<CaptureFlow>& captures) {
  const std::size_t n = captures.size();
  std::vector<NodeItem> rows;
  for (std::size_t i = 0; i < n && i < kMaxCaptureRows; ++i) {
    const CaptureFlow& flow = captures[i];
    const std::string number = std::to_string(i + 1);
    rows.push_back(make_item("flow-" + number, "flow " + number,
                             flow.route_label.empty() ? std::string("runtime capture") : flow.route_label,
                             status_word(flow.confidence), flow.evidence, row_role::kProp));
  }
  // With 15 captures, 12 rows are listed and this one reads "3 additional contexts".
  if (n > kMaxCaptureRows)
    rows.push_back(make_item("more", "more", std::to_string(n - kMaxCaptureRows) + " additional contexts", "",
                             "visual detail capped", row_role::kProp));

  const CaptureFlow& best = best_by_confidence(captures);
  const std::string status = status_word(best.confidence);
  NodeItem row = make_item("capture-" + std::to_string(pid), "process",
                           n == 1 ? core.name : dot_join({core.name, std::to_string(n) + " flows"}), status,
                           confidence_word(best.evidence, best.confidence), row_role::kOut);
  row.detail = ItemDetail{core.name, dot_join({"TUN capture", "PID " + std::to_string(pid), "merged by entity"}),
                          std::string(detail_kind::kFlow), status, std::move(rows)};
  return row;
}

}  // namespace

void trace_capture_owners(GraphContext& context, std::string_view node_id, std::uint32_t if_index,
                          const ReachingFlow& flow) {
  trace_capture_matches(context, node_id, rank_proxy_core_candidates(context, if_index, flow.profile),
                        flow.depth, flow.pid_path);
}

void trace_capture_matches(GraphContext& context, std::string_view node_id, const std::vector<CoreMatch>& matches,
                           std::int64_t depth, const std::vector<std::uint32_t>& pid_path) {
  const Facts& facts = context.facts;
  if (matches.empty()) {
    add_node_item(context, node_id,
                  make_item("owner", "capture", "owner not exposed", status_text::kWarn,
                            "no matching runtime API/process evidence", row_role::kProp));
    return;
  }

  for (const CoreGroup& group : group_by_pid(facts, matches)) {
    // Tested before the row is drawn, so a core past the node limit gets neither a row nor an
    // entity.
    if (context.nodes.size() >= context.limits.maxNodes) break;
    const std::uint32_t pid = group.pid;
    const CoreMatch& best = best_by_confidence(group.matches);
    // Counts earlier visits, without this one. With a limit of 3, the path 7, 9, 7 holds pid 7
    // twice, so it is traced once more.
    const auto repeats = static_cast<std::uint64_t>(std::count(pid_path.begin(), pid_path.end(), pid));
    const CoreInfo& core = facts.core_infos[group.matches.front().core_index];

    const std::string row_id = "capture-" + std::to_string(pid);
    upsert_node_item(context, node_id, row_id, capture_row(core, pid, accumulate_captures(context, node_id, group)));

    std::string entity;
    for (const CoreMatch& match : group.matches)
      entity = add_process_entity_node(
          context, pid, depth + 1,
          {.rule = match.route_label, .evidence = match.evidence, .confidence = match.confidence});
    if (entity.empty()) continue;
    // The edge is rated by this call's matches, while the row shows the best of the captures
    // accumulated under the node.
    add_or_raise_edge(context, node_id, row_id, entity, edge_kind::kMain, best.confidence, best.evidence, false);

    if (repeats < context.limits.maxRepeatPerPid) {
      // The extended path is what makes the repeat count grow on the next visit; without the
      // appended pid a capture loop would not reach the limit.
      std::vector<std::uint32_t> path = pid_path;
      path.push_back(pid);
      for (const CoreMatch& match : group.matches)
        record_flow_context(context, {.node_id = entity,
                                      .pid_path = path,
                                      .rule = match.route_label,
                                      .evidence = match.evidence,
                                      .depth = depth + 1,
                                      .confidence = match.confidence,
                                      .pid = pid});
    } else {
      add_node_item(context, entity,
                    make_item("cyclecap", "trace", "repeat limit reached", status_text::kWarn,
                              "same process already observed repeatedly in this path", row_role::kProp));
    }
  }
}

}  // namespace qv
