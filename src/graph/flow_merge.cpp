/*
 * Keeps a growing list of distinct flows for a graph node and renders it again as one summary row
 * each time a flow arrives. The lists live in the GraphContext, so flows from earlier calls
 * reappear in the rebuilt drill-down, in arrival order. A flow passes through the duplicate check
 * into the list; the row's value, status and detail are then derived from the whole list and
 * upserted into the node.
 */
#include "graph/flow_merge.h"

#include <string>
#include <utility>
#include <vector>

#include "graph/graph_model.h"
#include "util/dot_separator.h"

namespace qv {

namespace {

constexpr std::size_t kMaxContextRows = 12;

std::string flow_value(const MergedFlow& flow) {
  if (!flow.label.empty()) return flow.label;
  if (!flow.rule.empty()) return flow.rule;
  return "runtime capture";
}

// Without a label the rule is already the row's value, so it is left out here and the meta holds
// just the evidence.
std::string flow_meta(const MergedFlow& flow) {
  std::string meta;
  if (!flow.label.empty() && !flow.rule.empty()) meta = "rule " + flow.rule;
  if (!flow.evidence.empty()) meta = dot_join({meta, flow.evidence});
  return strip_leading_separators(meta);
}

}  // namespace

void merge_flow_contexts(GraphContext& context, std::string_view node_id, std::string_view node_kind,
                         const FlowEntry& flow) {
  const auto& [label, rule, evidence, confidence] = flow;
  // Checked before the lookup below, so an unknown node leaves no empty list behind in the
  // context.
  if (node_id.empty() || !find_node(context, node_id)) return;
  auto& lists = node_kind == node_kind::kTun ? context.tun_flows : context.process_flows;
  auto list_it = lists.find(node_id);
  if (list_it == lists.end()) list_it = lists.emplace(std::string(node_id), std::vector<MergedFlow>{}).first;
  std::vector<MergedFlow>& flows = list_it->second;

  std::string key;
  key.append(label).append("|").append(rule).append("|").append(evidence);
  bool present = false;
  for (const MergedFlow& flow : flows) present = present || flow.key == key;
  if (!present)
    flows.push_back(MergedFlow{key, std::string(label), std::string(rule), std::string(evidence), confidence});

  // At least 1 here, because the flow was either found or just appended; flows[0] below relies on
  // that.
  const std::size_t n = flows.size();
  std::vector<NodeItem> rows;
  for (std::size_t i = 0; i < n && i < kMaxContextRows; ++i) {
    const MergedFlow& flow = flows[i];
    const std::string number = std::to_string(i + 1);
    rows.push_back(make_item("ctx-" + number, "flow " + number, flow_value(flow), status_word(flow.confidence),
                             flow_meta(flow), row_role::kProp));
  }
  // With 15 flows, twelve rows are shown and this one reads "3 additional contexts".
  if (n > kMaxContextRows)
    rows.push_back(make_item("ctx-more", "more", std::to_string(n - kMaxContextRows) + " additional contexts", "",
                             "kept in runtime evidence; compact visual cap", row_role::kProp));

  std::string value;
  if (n == 1) {
    value = !flows[0].label.empty() ? flows[0].label : !flows[0].rule.empty() ? flows[0].rule : "1 context";
  } else {
    value = std::to_string(n) + " flow contexts";
  }
  const MergedFlow* best = &flows[0];
  // Scans the full list, so a flow beyond the row cap can still set the status; among equals the
  // latest wins.
  for (const MergedFlow& flow : flows)
    if (flow.confidence >= best->confidence) best = &flow;
  const std::string best_status = status_word(best->confidence);

  NodeItem entry =
      make_item("entry", "entry", value, best_status, "click to inspect merged logical flow contexts", row_role::kProp);
  entry.detail = ItemDetail{"Flow contexts", "merged into one entity at this graph layer",
                            std::string(detail_kind::kFlow), best_status, std::move(rows)};
  upsert_node_item(context, node_id, "entry", std::move(entry));
}

}  // namespace qv
