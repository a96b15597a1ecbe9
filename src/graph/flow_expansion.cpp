/*
 * Works through the queue of flow contexts and draws where the traffic of each flow's process goes
 * next: to another local process, through a tunnel adapter, or out over a carrier route. The
 * flow's rule first narrows the process's local relations and live route groups. Relations then
 * become process nodes and queue further contexts, which is how a path grows hop by hop, while
 * route groups become tunnel nodes or egress chains. When the selection is empty, low-confidence
 * guesses from the route table stand in. State shared between flows lives in GraphContext: the
 * queue, the keys already expanded, the accumulated relation contexts and the node limit that ends
 * the run.
 */
#include "graph/flow_expansion.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/capture_owners.h"
#include "graph/core_ranking.h"
#include "graph/egress_chain.h"
#include "graph/graph_model.h"
#include "graph/live_routes.h"
#include "graph/local_relations.h"
#include "graph/process_entities.h"
#include "graph/tun_node.h"
#include "util/ip_address.h"
#include "util/regex.h"
#include "util/text_functions.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// Limits the rows shown in a detail list; contexts beyond it are still stored and counted.
constexpr std::size_t kMaxRelationRows = 20;
constexpr std::size_t kMaxIdleCandidates = 6;
// Ceiling for a core's relation that neither a rule nor a chain ties to this flow: 0.9 drops to
// 0.72, while 0.5 stays 0.5.
constexpr double kCoreRelationCap = 0.72;
constexpr double kIdleConfidence = 0.3;
// From this confidence on, a core match turns the idle guess for a tunnel default route into a
// main edge.
constexpr double kStrongCapture = 0.8;
constexpr double kApiCaptureConfidence = 0.95;

constexpr std::string_view kDirectRulePattern = "(?i)\\bDIRECT\\b";

// The word boundaries make "MATCH,DIRECT" and "direct" count but not "REDIRECT". The pattern is
// compiled once, on first use; an empty rule, or a pattern that fails to compile, gives false.
bool is_direct_rule(std::string_view rule) {
  static const std::optional<Regex> pattern = regex_compile(kDirectRulePattern);
  return !rule.empty() && pattern && regex_search(*pattern, rule);
}

// A next hop that names a gateway: not empty and not on-link.
bool is_gateway_hop(std::string_view hop) { return !hop.empty() && !is_unspecified_address(hop); }

// Tested between contexts, targets and route groups, not inside one of them, so a started
// expansion is finished with its rows and edges together.
bool nodes_full(const GraphContext& context) { return context.nodes.size() >= context.limits.maxNodes; }

// The numeric form serves as part of the process-wide route key; the keys in selected_routes use
// family_label instead, so the two kinds of key don't compare.
std::string family_text(AddressFamily family) { return std::to_string(static_cast<unsigned>(family)); }

// One relation as this flow sees it: its confidence and evidence after the
// core's process-wide cap.
struct RelationEntry {
  // Points into the relation list of the current selection, which must outlive the entry and must
  // not be resized meanwhile.
  const LocalRelation* relation = nullptr;
  std::string evidence;
  double confidence = 0;
};

// What the flow's rule selects of the relations and route groups.
struct Selection {
  // Both lists empty means the flow is idle and gets a guessed route.
  std::vector<LocalRelation> relations;
  std::vector<LiveRouteGroup> groups;
};

// Tries the most specific reading of the rule first. With relations through "A" and "B", the rule
// "MATCH,A" keeps the relation through "A" and drops all route groups. If no outbound name occurs
// in the rule, a DIRECT rule keeps the route groups alone. Any other rule, or none, keeps both
// lists.
Selection select_by_rule(std::vector<LocalRelation> relations, std::vector<LiveRouteGroup> groups,
                         std::string_view rule) {
  if (!rule.empty()) {
    std::vector<LocalRelation> named;
    // A relation without an outbound name is skipped here, since an empty text would be found in
    // any rule.
    for (const LocalRelation& relation : relations)
      if (!relation.outbound_name.empty() && contains(rule, relation.outbound_name)) named.push_back(relation);
    // Comes before the DIRECT test, so an outbound that is itself named "DIRECT" is followed as a
    // local relation.
    if (!named.empty()) return Selection{std::move(named), {}};
  }
  // Direct traffic doesn't pass through a local peer, so the relations are dropped even if that
  // leaves nothing and the flow counts as idle.
  if (is_direct_rule(rule)) return Selection{{}, std::move(groups)};
  return Selection{std::move(relations), std::move(groups)};
}

// With an empty rule each relation and route group of a process is
// expanded once in the whole run.
void keep_first_of_process(GraphContext& context, std::uint32_t pid, Selection& selection) {
  const std::string prefix = std::to_string(pid) + "|";
  // The predicate also records: insert reports false for a known key, and that entry is erased.
  // Duplicates within one selection therefore go too, and the first one stays. The outbound name
  // is not part of the key, so relations that differ in nothing else count as one.
  std::erase_if(selection.relations, [&](const LocalRelation& relation) {
    return !context.local_relation_keys
                .insert(prefix + "local|" + std::to_string(relation.target_pid) + "|" + relation.endpoint)
                .second;
  });
  std::erase_if(selection.groups, [&](const LiveRouteGroup& group) {
    return !context.route_relation_keys
                .insert(prefix + "route|" + std::to_string(group.if_index) + "|" + family_text(group.family) + "|" +
                        group.next_hop)
                .second;
  });
}

// Prefers the outbound name, then the type in upper case; "local" covers a relation that has
// neither.
std::string relation_kind_label(const LocalRelation& relation) {
  if (!relation.outbound_name.empty()) return relation.outbound_name;
  if (!relation.outbound_type.empty()) return to_upper_unicode(relation.outbound_type);
  return "local";
}

// The row's k: the one outbound name (or else type) of this flow's
// relations to the target, else "local peer".
std::string successor_kind_text(const std::vector<const LocalRelation*>& relations) {
  // Collects distinct values, so repeats don't matter. Relations named "A" and "A" give "A"; "A"
  // and "B" that are both of type "socks" give "SOCKS"; two names with two types give "local
  // peer".
  std::vector<std::string> names;
  std::vector<std::string> types;
  for (const LocalRelation* relation : relations) {
    if (!relation->outbound_name.empty() && !list_contains_str(names, relation->outbound_name))
      names.push_back(relation->outbound_name);
    if (!relation->outbound_type.empty() && !list_contains_str(types, relation->outbound_type))
      types.push_back(relation->outbound_type);
  }
  if (names.size() == 1) return names.front();
  if (types.size() == 1) return to_upper_unicode(types.front());
  return "local peer";
}

// Adds this flow's entries to the relation contexts of the node's row for
// the target and returns the whole list.
const std::vector<RelationContext>& accumulate_relation_contexts(GraphContext& context, std::string_view node_id,
                                                                 std::string_view row_id,
                                                                 const std::vector<RelationEntry>& entries) {
  // The list belongs to a pair of node and row, so several flows that reach the same node and
  // target add to one row instead of overwriting each other's contexts.
  std::string list_key;
  list_key.append(node_id).append("|").append(row_id);
  std::vector<RelationContext>& list = context.relation_contexts[list_key];
  for (const RelationEntry& entry : entries) {
    const LocalRelation& relation = *entry.relation;
    // Confidence is left out of the key: a context seen again with the same endpoint, chains and
    // evidence keeps the confidence it was first stored with.
    std::string key = relation.endpoint + "|" + relation.chains + "|" + entry.evidence;
    const bool present =
        std::any_of(list.begin(), list.end(), [&](const RelationContext& known) { return known.key == key; });
    if (!present) list.push_back(RelationContext{std::move(key), relation, entry.evidence, entry.confidence});
  }
  return list;
}

// Builds the row anew from the whole accumulated list, so it can replace an earlier version of
// itself. The contexts must not be empty, because the best one is taken from them.
NodeItem successor_row(std::string_view row_id, std::string kind_text, const ProcessProfile& target,
                       const std::vector<RelationContext>& contexts) {
  std::vector<NodeItem> rows;
  // With 23 contexts this makes endpoint-1 to endpoint-20, and the row after them reports 3
  // additional ones.
  for (std::size_t n = 0; n < contexts.size() && n < kMaxRelationRows; ++n) {
    const RelationContext& c = contexts[n];
    std::string meta = confidence_word(c.evidence, c.confidence);
    if (!c.relation.chains.empty()) meta += " \u00b7 " + c.relation.chains;
    rows.push_back(make_item("endpoint-" + std::to_string(n + 1), relation_kind_label(c.relation), c.relation.endpoint,
                             status_word(c.confidence), meta, row_role::kProp));
  }
  if (contexts.size() > kMaxRelationRows)
    rows.push_back(make_item("more", "more",
                             std::to_string(contexts.size() - kMaxRelationRows) + " additional relation contexts", "",
                             "visual detail capped", row_role::kProp));

  // Chosen from all contexts, including those past the display cap, so the status of the row
  // doesn't depend on what is visible.
  const RelationContext& best = best_by_confidence(contexts);
  const std::string status = status_word(best.confidence);
  // A single context shows its endpoint; from two on, the count takes its place.
  const std::string value = target.name + " \u00b7 " +
                            (contexts.size() == 1 ? best.relation.endpoint
                                                  : std::to_string(contexts.size()) + " contexts");
  NodeItem row = make_item(row_id, kind_text, value, status,
                           "merged by target process \u00b7 " + confidence_word(best.evidence, best.confidence),
                           row_role::kOut);
  row.detail = ItemDetail{target.name,
                          "local process relation \u00b7 PID " + std::to_string(target.pid) + " \u00b7 merged by entity",
                          std::string(detail_kind::kFlow), status, std::move(rows)};
  return row;
}

// The state of the flow being expanded.
struct Flow {
  // These references are borrowed from expand_flow and its caller, so a Flow must not be kept
  // beyond that call.
  const FlowContext& context;
  const ProcessProfile& profile;
  // Null when the process is not a known proxy core; this decides both the confidence and the kind
  // of idle guess.
  const CoreInfo* core = nullptr;
  // Taken from the evidence of this context, so another flow of the same process can have a
  // different value.
  bool configured = false;
};

// Draws one row, the target's process node and the edge between them, and queues a context for
// each relation so that the target is expanded in turn. The relations must not be empty and must
// all lead to the target. A target without a profile is left out entirely.
void expand_successor(GraphContext& context, const Flow& flow, std::uint32_t target,
                      const std::vector<const LocalRelation*>& relations) {
  const std::optional<ProcessProfile> profile = get_process_profile(context, target);
  if (!profile) return;
  const FlowContext& f = flow.context;

  std::vector<RelationEntry> entries;
  for (const LocalRelation* relation : relations) {
    RelationEntry entry{relation, relation->evidence, relation->confidence};
    // A rule on the flow or a chain on the relation links the two; without both, the socket is
    // known to belong to the core but not to this flow, so confidence is capped and the evidence
    // says so.
    if (flow.core && f.rule.empty() && relation->chains.empty()) {
      entry.confidence = std::min(entry.confidence, kCoreRelationCap);
      entry.evidence += " \u00b7 process-wide relation; logical flow not correlated";
    }
    entries.push_back(std::move(entry));
  }
  // Refers into the entries, which must not grow from here on.
  const RelationEntry& best = best_by_confidence(entries);

  const std::string row_id = "local-pid-" + std::to_string(target);
  // Must run before the row is built, so that the row also covers contexts from earlier flows.
  const std::vector<RelationContext>& all = accumulate_relation_contexts(context, f.node_id, row_id, entries);
  upsert_node_item(context, f.node_id, row_id, successor_row(row_id, successor_kind_text(relations), *profile, all));

  // How often the target already occurs on this path. With a limit of 1 and the path 10, 20, a
  // relation back to 10 is still drawn as node and edge but queues nothing, which ends the loop.
  const auto repeats = static_cast<std::uint64_t>(std::count(f.pid_path.begin(), f.pid_path.end(), target));
  std::string entity;
  for (const RelationEntry& entry : entries) {
    const LocalRelation& relation = *entry.relation;
    entity = add_process_entity_node(
        context, target, f.depth + 1,
        {.label = relation.endpoint, .rule = relation.chains, .evidence = entry.evidence, .confidence = entry.confidence});
    // Skips just the queueing; the node id stays set for the edge below.
    if (entity.empty() || repeats >= context.limits.maxRepeatPerPid) continue;
    // The path is copied per branch, so loop counting on one branch doesn't affect its siblings.
    std::vector<std::uint32_t> path = f.pid_path;
    path.push_back(target);
    // The relation's chains become the rule of the next context, where select_by_rule uses them to
    // pick the following hop. Empty chains make that context subject to the once-per-process
    // filter.
    record_flow_context(context, {.node_id = entity,
                                  .pid_path = std::move(path),
                                  .rule = relation.chains,
                                  .endpoint = relation.endpoint,
                                  .evidence = entry.evidence,
                                  .depth = f.depth + 1,
                                  .confidence = entry.confidence,
                                  .pid = target});
  }
  if (!entity.empty())
    add_or_raise_edge(context, f.node_id, row_id, entity, edge_kind::kMain, best.confidence, best.evidence, false);
}

// Merges relations by target process in order of first appearance, so three relations to two
// processes give two rows and two edges.
void expand_relations(GraphContext& context, const Flow& flow, const std::vector<LocalRelation>& relations) {
  std::vector<std::uint32_t> targets;
  for (const LocalRelation& relation : relations)
    if (std::find(targets.begin(), targets.end(), relation.target_pid) == targets.end())
      targets.push_back(relation.target_pid);
  for (std::uint32_t target : targets) {
    // Leaves out the remaining targets; what is already drawn stays.
    if (nodes_full(context)) return;
    std::vector<const LocalRelation*> of_target;
    for (const LocalRelation& relation : relations)
      if (relation.target_pid == target) of_target.push_back(&relation);
    expand_successor(context, flow, target, of_target);
  }
}

// Confidence and evidence of a route group under this flow.
std::pair<double, std::string> route_confidence(const Flow& flow, const LiveRouteGroup& group) {
  // An ordinary process owns its sockets, so the route is certain. For a core the socket may carry
  // other flows, so the value is lower: 0.84 with a rule, else 0.92 for a configured owner, else
  // 0.58. The rule is tested first, so a configured owner with a rule gets 0.84.
  if (!flow.core) return {1.0, group.evidence};
  if (!flow.context.rule.empty())
    return {0.84, group.evidence + " \u00b7 runtime rule present; socket-to-flow pairing inferred"};
  if (flow.configured)
    return {0.92, group.evidence + " \u00b7 configured local proxy owner + live proxy-process outbound socket"};
  return {0.58, group.evidence + " \u00b7 process-wide socket; logical pass not correlated"};
}

// Ends the flow at an adapter in one of three ways, tested in this order: a tunnel gets a TUN node
// and its capture owners are traced, a route that is no carrier gets a warning row without an
// edge, and a carrier gets the full egress chain.
void expand_route_group(GraphContext& context, const Flow& flow, const LiveRouteGroup& group) {
  const FlowContext& f = flow.context;
  const std::string fam = group.family == AddressFamily::IPv6 ? "ipv6" : "ipv4";
  // Interface, family and next hop together keep the row apart from other routes on the same
  // interface.
  const std::string row_id =
      "route-" + std::to_string(group.if_index) + "-" + fam + "-" + slug_identifier(group.next_hop);
  const auto [x, evidence] = route_confidence(flow, group);

  if (group.tunnel_like) {
    // May be null when the interface has no adapter entry; the name then falls back to the index.
    const Adapter* adapter = lookup_adapter_by_ifindex(context.facts.adapters, group.if_index);
    const std::string name = adapter ? adapter->friendly_name : "ifIndex " + std::to_string(group.if_index);
    add_node_item(context, f.node_id,
                  make_item(row_id, "TUN", name, status_word(x), confidence_word(evidence, x), row_role::kOut));
    const std::string label = group.remote_endpoints.empty() ? "process socket" : group.remote_endpoints.front();
    const std::string tun = add_tun_adapter_node(context, group.if_index, f.depth + 1,
                                                       {.label = label, .evidence = evidence, .confidence = x});
    add_or_raise_edge(context, f.node_id, row_id, tun, edge_kind::kMain, x, evidence, false);
    // The trace goes on from the TUN node with this flow's path, so processes already passed
    // remain known to it.
    trace_capture_owners(context, tun, group.if_index,
                         {.profile = &flow.profile, .depth = f.depth + 1, .pid_path = f.pid_path});
    return;
  }
  if (!group.carrier) {
    add_node_item(context, f.node_id,
                  make_item(row_id, "route?", group.label, status_text::kWarn,
                            "adapter role " + group.role + " \u00b7 ifIndex " + std::to_string(group.if_index) +
                                " \u00b7 not labelled direct/physical",
                            row_role::kOut));
    return;
  }
  const std::optional<EgressChainIds> ids = add_egress_chain(
      context, group.if_index, group.next_hop, group.family,
      {.observed = true, .remote_endpoints = group.remote_endpoints});
  // Leaves before the row is added, so no carrier row stands without its edge.
  if (!ids) return;
  add_node_item(context, f.node_id,
                make_item(row_id, "carrier", group.label, status_word(x), confidence_word(evidence, x),
                          row_role::kOut));
  add_or_raise_edge(context, f.node_id, row_id, ids->nic_id, edge_kind::kMain, x, evidence, false);
  // Records routes with live traffic; the idle guesses below leave both sets untouched.
  context.egress_ifindexes.insert(group.if_index);
  context.selected_routes.insert(std::to_string(group.if_index) + "|" + std::string(family_label(group.family)) + "|" +
                                 group.next_hop);
}

// A proxy core without live outbound traffic: the physical routes it could
// take, best metric first.
void add_idle_core_candidates(GraphContext& context, const Flow& flow) {
  // Sorts a copy, since the facts are shared by all flows. Ties on the metric go by family and
  // then interface index, which keeps row numbers steady between runs.
  std::vector<PhysicalCandidate> candidates = context.facts.physical_candidates;
  std::stable_sort(candidates.begin(), candidates.end(), [](const PhysicalCandidate& a, const PhysicalCandidate& b) {
    if (a.total_metric != b.total_metric) return a.total_metric < b.total_metric;
    if (a.family != b.family) return a.family < b.family;
    return a.if_index < b.if_index;
  });
  for (std::size_t n = 0; n < candidates.size() && n < kMaxIdleCandidates; ++n) {
    const PhysicalCandidate& c = candidates[n];
    const std::string gateway = is_gateway_hop(c.gateway) ? c.gateway : std::string();
    // Default options leave the chain unobserved, so it is built as standby and a live flow can
    // upgrade it later.
    const std::optional<EgressChainIds> ids = add_egress_chain(context, c.if_index, gateway, c.family, {});
    if (!ids) continue;
    // Numbered by position in the sorted list, so a skipped candidate leaves a gap: if the first
    // has no adapter, the rows start at idle-route-2.
    const std::string row_id = "idle-route-" + std::to_string(n + 1);
    add_node_item(context, flow.context.node_id,
                  make_item(row_id, "egress?", std::string(family_label(c.family)) + " \u00b7 " + c.friendly_name, "",
                            "possible \u00b7 metric " + std::to_string(c.total_metric) + " \u00b7 no live outbound socket",
                            row_role::kOut));
    add_or_raise_edge(context, flow.context.node_id, row_id, ids->nic_id, edge_kind::kPossible, kIdleConfidence,
                      "idle core: viable route candidate only", false);
  }
}

// A process without live successor: the route the system would give it.
void add_idle_default_guess(GraphContext& context, const Flow& flow) {
  const Facts& facts = context.facts;
  const EgressFacts& egress = facts.egress;
  const FlowContext& f = flow.context;
  // Needs best_route_v4 to be set; expand_flow checks it before calling.
  const std::uint32_t if_index = egress.best_route_v4->if_index;

  if (!egress.tunnel_like) {
    // An on-link default route names no gateway: the chain completes it from
    // the adapter.
    const std::optional<EgressChainIds> ids = add_egress_chain(
        context, if_index, default_route_hop(facts.routes, if_index, AddressFamily::IPv4), AddressFamily::IPv4, {});
    if (!ids) return;
    add_node_item(context, f.node_id,
                  make_item("idle-route", "route?", egress.adapter_name, "", "possible \u00b7 OS default only",
                            row_role::kOut));
    add_or_raise_edge(context, f.node_id, "idle-route", ids->nic_id, edge_kind::kPossible, kIdleConfidence,
                      "system default route only", false);
    return;
  }

  // The default route leads into a tunnel, so what matters is whether a core is known to capture
  // this very process.
  const std::vector<CoreMatch> matches = rank_proxy_core_candidates(context, if_index, &flow.profile);
  // One match at or above 0.8 is enough; the whole list is still passed on to the trace.
  const bool strong = std::any_of(matches.begin(), matches.end(),
                                  [](const CoreMatch& m) { return m.confidence >= kStrongCapture; });
  if (strong) {
    add_node_item(context, f.node_id,
                  make_item("idle-route", "TUN", egress.adapter_name, status_text::kOk, "runtime API captured process",
                            row_role::kOut));
    const std::string tun = add_tun_adapter_node(
        context, if_index, f.depth + 1,
        {.label = "API-observed process capture", .evidence = "runtime API captured process",
         .confidence = kApiCaptureConfidence});
    add_or_raise_edge(context, f.node_id, "idle-route", tun, edge_kind::kMain, kApiCaptureConfidence,
                      "runtime API captured process", false);
    trace_capture_matches(context, tun, matches, f.depth + 1, f.pid_path);
    return;
  }
  add_node_item(context, f.node_id,
                make_item("idle-route", "route?", egress.adapter_name, "", "possible \u00b7 OS default only",
                          row_role::kOut));
  // Without a strong match the tunnel is drawn as a mere possibility and no owner behind it is
  // traced.
  const std::string tun = add_tun_adapter_node(
      context, if_index, f.depth + 1,
      {.label = "no active socket", .evidence = "system default route only", .confidence = kIdleConfidence});
  add_or_raise_edge(context, f.node_id, "idle-route", tun, edge_kind::kPossible, kIdleConfidence,
                    "system default route only", false);
}

// Handles one queued context: select, filter, draw, and guess if nothing was selected. A process
// that has no profile, or whose node is not in the graph, is skipped.
void expand_flow(GraphContext& context, LocalRelationIndex& index, const FlowContext& f) {
  const std::optional<ProcessProfile> profile = get_process_profile(context, f.pid);
  if (!profile || !find_node(context, f.node_id)) return;
  const Facts& facts = context.facts;
  const Flow flow{f, *profile, core_info_of(facts, f.pid), is_configured_owner_evidence(f.evidence)};

  Selection selection = select_by_rule(local_relations(facts, index, f.pid, f.rule),
                                       group_live_sockets_by_route(context, f.pid), f.rule);
  // Idle means nothing to follow at all; relations and routes that an
  // earlier flow of the process already drew do not make it idle.
  const bool idle = selection.relations.empty() && selection.groups.empty();
  // Must follow the idle test: filtering first would make a second flow of a busy process look
  // idle and add a guessed route to it.
  if (f.rule.empty()) keep_first_of_process(context, f.pid, selection);

  // Relations go before route groups, so they get the remaining nodes first when the limit is
  // near.
  expand_relations(context, flow, selection.relations);
  for (const LiveRouteGroup& group : selection.groups) {
    if (nodes_full(context)) break;
    expand_route_group(context, flow, group);
  }
  if (!idle) return;
  // A core is shown on physical routes, as the system default may be its own tunnel. A core
  // without physical candidates falls through to the default route guess, and without an IPv4
  // default route nothing is added.
  if (flow.core && !facts.physical_candidates.empty()) {
    add_idle_core_candidates(context, flow);
  } else if (facts.egress.best_route_v4) {
    add_idle_default_guess(context, flow);
  }
}

}  // namespace

void expand_flow_contexts(GraphContext& context) {
  // Built once and shared by all flows, as the facts don't depend on the flow being expanded.
  LocalRelationIndex index = index_local_relations(context.facts);
  // The size is read anew on each pass because expansion appends work. The loop ends since the
  // repeat limit bounds every path, or earlier once the graph is full.
  for (std::size_t i = 0; i < context.flow_contexts.size(); ++i) {
    if (nodes_full(context)) return;
    // A copy: expanding queues further contexts and may move the queue.
    const FlowContext flow = context.flow_contexts[i];
    expand_flow(context, index, flow);
  }
}

}  // namespace qv
