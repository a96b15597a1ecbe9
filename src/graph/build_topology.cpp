#include "graph/build_topology.h"

#include <algorithm>

#include "graph/alternate_routes.h"
#include "graph/app_node.h"
#include "graph/campus_nodes.h"
#include "graph/flow_expansion.h"
#include "graph/graph_model.h"
#include "graph/intercept_sidecar.h"
#include "util/numbers.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

void sort_app_rows(GraphContext& context, bool tunnel) {
  GraphNode* app = find_node(context, node_id::kApp);
  if (!app) return;
  std::stable_sort(app->items.begin(), app->items.end(),
                   [tunnel](const NodeItem& a, const NodeItem& b) { return cmp_items_by_route_order(a, b, tunnel); });
}

}  // namespace

unsigned route_row_order_key(std::string_view id, bool tunnel) {
  if (id == app_row::kDefault) return tunnel ? 10 : 20;
  if (starts_with(id, app_row::kPolicyPrefix)) return tunnel ? 20 : 10;
  if (id == app_row::kDefaultV6) return 25;
  if (starts_with(id, app_row::kAltPrefix) || starts_with(id, app_row::kRoute6Prefix)) return 40;
  if (id == app_row::kAdapterInventory || starts_with(id, app_row::kAdapterPrefix)) return 60;
  if (id == app_row::kProxyBypass || id == app_row::kNoProxy || id == app_row::kPac) return 70;
  if (id == app_row::kInterceptEvidence) return 90;
  return 50;
}

bool cmp_items_by_route_order(const NodeItem& a, const NodeItem& b, bool tunnel) {
  const unsigned ka = route_row_order_key(a.id, tunnel);
  const unsigned kb = route_row_order_key(b.id, tunnel);
  if (ka != kb) return ka < kb;
  return a.id < b.id;
}

InterceptionSummary interception_summary(const Facts& facts, std::string_view display_level) {
  InterceptionSummary summary;
  summary.level = facts.interception.level;
  summary.displayLevel = std::string(display_level);
  summary.score = round2(facts.interception.score);
  summary.signals = facts.interception.reasons;
  summary.proxyLikeListeners = facts.candidate_listeners.size();
  summary.proxyCandidateProcesses = facts.candidate_processes.size();
  summary.protocolProxyListeners = facts.protocol_listeners.size();
  summary.protocolProxyProcesses = facts.protocol_listener_pids.size();
  summary.driverHits = facts.driver_hits.size();
  summary.serviceHits = facts.service_hits.size();
  summary.routeSourceMismatch = facts.route_source.mismatch;
  return summary;
}

std::pair<GraphDocument, std::string> build_topology(GraphContext& context) {
  const Facts& facts = context.facts;

  // 1. The applications node, the default routes and the configured
  //    proxies (queues the first flow contexts).
  add_application_root(context);

  // 2. The flow-context expansion: the flows queued so far and those it
  //    queues itself.
  expand_flow_contexts(context);

  // 3. The alternative default routes.
  add_alternate_routes(context);

  // 4. The interception sidecar.
  const InterceptionTests tests = interception_tests(context);
  add_interception_sidecar(context, tests);

  // 5. The rows of "app" in display order.
  sort_app_rows(context, facts.egress.tunnel_like);

  // 6. The display level, by the sidecar's tests.
  const std::string level = display_level(facts, tests);

  // 7. The campus nodes.
  add_campus_nodes(context);

  // 8. The document.
  GraphDocument document;
  document.interception = interception_summary(facts, level);
  document.tcpSnapshots = facts.tcp_snapshots_read;  // the snapshots that returned a table
  document.limits = context.limits;
  document.nodes = context.nodes;
  document.edges = context.edges;
  return {std::move(document), level};
}

}  // namespace qv
