/*
 * Decides whether the host's interception verdict needs a diagnostic node of its own, and draws
 * that node beside the traffic graph. interception_tests gathers what the graph leaves
 * unexplained, and its result feeds both the drawing decision and the displayed level. It reads
 * the entity and configured-owner pid sets of the context, so it has to run after these are
 * filled; earlier, listeners that the graph does explain would count as unexplained. The sidecar
 * hangs off the applications node by an evidence edge and lists signals, processes and their
 * endpoints.
 */
#include "graph/intercept_sidecar.h"

#include <algorithm>
#include <string_view>

#include "graph/graph_model.h"
#include "util/numbers.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// These two must keep the same text as node_id::kApp and app_row::kInterceptEvidence, since the
// row and the edge attach to the applications node by that id.
constexpr std::string_view kApp = "app";
constexpr std::string_view kSidecar = "intercept-evidence";
constexpr std::size_t kMaxSignals = 6;
constexpr std::size_t kMaxProcesses = 3;
constexpr std::size_t kMaxEndpoints = 12;

// A source mismatch is enough alone; otherwise an egress assessment must exist and show a
// suspected tunnel or fake-IP data. The plain "Tunnel" role does not count here, as sidecar_drawn
// handles it separately.
bool has_tunnel_evidence(const Facts& facts) {
  if (facts.route_source.mismatch) return true;
  const std::optional<AdapterAssessment>& a = facts.egress.assessment;
  return a && (a->role == "SuspectedTunnel" || !a->fake_ip_addresses.empty() || !a->fake_ip_dns.empty());
}

// The candidate processes the sidecar lists: with no configured owner the
// strongest candidates, else the processes of the unexplained listeners.
std::vector<ProcessRollup> listed_processes(const Facts& facts, const InterceptionTests& tests) {
  std::vector<ProcessRollup> listed;
  if (tests.configured_owners == 0) {
    listed = facts.candidate_processes;
    // Sorts a copy, strongest first, before the cut to three; equal scores keep the order of the
    // facts.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const ProcessRollup& a, const ProcessRollup& b) { return a.max_score > b.max_score; });
  } else {
    // The binary search needs unexplained_pids sorted, which interception_tests ensures. These
    // processes keep rollup order, and the list is empty when tunnel evidence alone caused the
    // drawing.
    for (const ProcessRollup& r : facts.process_rollups)
      if (std::binary_search(tests.unexplained_pids.begin(), tests.unexplained_pids.end(), r.pid)) listed.push_back(r);
  }
  if (listed.size() > kMaxProcesses) listed.resize(kMaxProcesses);
  return listed;
}

std::vector<NodeItem> endpoint_rows(const Facts& facts, std::uint32_t pid) {
  std::vector<ListenerAssessment> endpoints;
  for (const ListenerAssessment& l : facts.listener_assessments)
    if (l.pid == pid && l.candidate) endpoints.push_back(l);
  std::stable_sort(endpoints.begin(), endpoints.end(),
                   [](const ListenerAssessment& a, const ListenerAssessment& b) { return a.score > b.score; });
  std::vector<NodeItem> rows;
  for (std::size_t i = 0; i < endpoints.size() && i < kMaxEndpoints; ++i) {
    const ListenerAssessment& l = endpoints[i];
    // The status depends on the wording of the reasons text: a listener shows OK if it names
    // either protocol, else WARN. Rewording those reasons changes the status here.
    const bool answered = contains(l.reasons, "SOCKS5") || contains(l.reasons, "HTTP CONNECT");
    rows.push_back(make_item("ep-" + std::to_string(i + 1), "endpoint", l.endpoint,
                             answered ? status_text::kOk : status_text::kWarn, l.reasons, row_role::kProp));
  }
  if (endpoints.size() > kMaxEndpoints)
    rows.push_back(make_item("more", "more", std::to_string(endpoints.size() - kMaxEndpoints) + " additional endpoints",
                             "", "collapsed by process", row_role::kProp));
  return rows;
}

}  // namespace

InterceptionTests interception_tests(const GraphContext& context) {
  const Facts& facts = context.facts;
  InterceptionTests tests;
  tests.tunnel_evidence = has_tunnel_evidence(facts);
  for (const ListenerAssessment& l : facts.protocol_listeners) {
    // A process already drawn as an entity, or owning a configured proxy, explains its listener.
    if (context.entity_pids.contains(l.pid) || context.configured_owner_pids.contains(l.pid)) continue;
    tests.unexplained_listeners.push_back(l);
    tests.unexplained_pids.push_back(l.pid);
  }
  // A process with several listeners was pushed once for each: 40, 12, 40 becomes 12, 40. Sorting
  // must come first, since unique drops only adjacent repeats.
  std::sort(tests.unexplained_pids.begin(), tests.unexplained_pids.end());
  tests.unexplained_pids.erase(std::unique(tests.unexplained_pids.begin(), tests.unexplained_pids.end()),
                               tests.unexplained_pids.end());
  tests.configured_owners = context.configured_owner_pids.size();
  return tests;
}

// Level "NONE" or an egress already assessed as "Tunnel" rules the sidecar out, whatever the tests
// found. Otherwise one open question is enough: no configured owner, an unexplained listener or
// tunnel evidence.
bool sidecar_drawn(const Facts& facts, const InterceptionTests& tests) {
  if (facts.interception.level == "NONE") return false;
  if (facts.egress.assessment && facts.egress.assessment->role == "Tunnel") return false;
  return tests.configured_owners == 0 || !tests.unexplained_listeners.empty() || tests.tunnel_evidence;
}

// The condition is the exact opposite of the last test in sidecar_drawn, so "EXPLICIT-PROXY" never
// appears together with a sidecar. Keep the two in step.
std::string display_level(const Facts& facts, const InterceptionTests& tests) {
  if (tests.configured_owners != 0 && tests.unexplained_listeners.empty() && !tests.tunnel_evidence)
    return "EXPLICIT-PROXY";
  return facts.interception.level;
}

void add_interception_sidecar(GraphContext& context, const InterceptionTests& tests) {
  const Facts& facts = context.facts;
  if (!sidecar_drawn(facts, tests)) return;
  const InterceptionVerdict& verdict = facts.interception;
  const std::string score = shortest_decimal(verdict.score);

  // The row id equals the sidecar's node id, and the edge below names it as its starting row.
  add_node_item(context, kApp,
                make_item(kSidecar, "evidence", to_lower_ascii(verdict.level), status_text::kWarn,
                          "diagnostic only \u00b7 score " + score + " \u00b7 not a traffic hop", row_role::kOut));

  std::vector<NodeItem> rows;
  rows.push_back(make_item("score", "assessment", verdict.level, status_text::kWarn, "score " + score, row_role::kProp));
  for (std::size_t i = 0; i < verdict.reasons.size() && i < kMaxSignals; ++i)
    rows.push_back(make_item("signal-" + std::to_string(i + 1), "signal", verdict.reasons[i], status_text::kWarn, "",
                             row_role::kProp));
  for (const ProcessRollup& r : listed_processes(facts, tests)) {
    const std::string pid = std::to_string(r.pid);
    NodeItem row = make_item("candidate-" + pid, "process",
                             r.name + " \u00b7 " + std::to_string(r.candidate_count) + " endpoints", status_text::kWarn,
                             r.evidence, row_role::kProp);
    row.detail = ItemDetail{r.name, "proxy candidate \u00b7 PID " + pid, std::string(detail_kind::kFlow),
                            std::string(status_text::kWarn), endpoint_rows(facts, r.pid)};
    rows.push_back(std::move(row));
  }
  add_node(context, kSidecar, "Interception evidence", "diagnostic sidecar \u00b7 NOT a traffic hop", node_kind::kCore,
           status_text::kWarn, std::move(rows), false);
  // add_node has no parameter for the lane, so the node is looked up again once it is stored.
  if (GraphNode* node = find_node(context, kSidecar)) node->layoutLane = "evidence";
  add_or_raise_edge(context, kApp, kSidecar, kSidecar, edge_kind::kEvidence, verdict.confidence,
                    "host-level interception evidence; diagnostic relation only", false);
}

}  // namespace qv
