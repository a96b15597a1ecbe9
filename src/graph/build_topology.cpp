#include "graph/build_topology.h"

namespace qv {

std::pair<GraphDocument, std::string> build_topology(GraphContext& context) {
  const Facts& facts = context.facts;
  GraphDocument document;
  std::string display_level = facts.interception.level;

  InterceptionSummary& summary = document.interception;
  summary.level = facts.interception.level;
  summary.displayLevel = display_level;
  summary.score = facts.interception.score;
  summary.signals = facts.interception.reasons;
  summary.proxyLikeListeners = facts.candidate_listeners.size();
  summary.proxyCandidateProcesses = facts.candidate_processes.size();
  summary.protocolProxyListeners = facts.protocol_listeners.size();
  summary.protocolProxyProcesses = facts.protocol_listener_pids.size();
  summary.driverHits = facts.driver_hits.size();
  summary.serviceHits = facts.service_hits.size();
  summary.routeSourceMismatch = facts.route_source.mismatch;

  document.limits = context.limits;
  document.nodes = context.nodes;
  document.edges = context.edges;
  return {std::move(document), display_level};
}

}  // namespace qv
