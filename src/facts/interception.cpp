/*
 * Turns the listener, driver, route and egress findings already held in Facts into one host-level
 * verdict. compute_interception first narrows the candidate listeners to those with protocol
 * evidence and reduces both lists to owner pids, then passes the counts and flags to
 * score_interception, which reads nothing but its signals. The stage therefore has to run after
 * candidate_listeners, driver_hits, service_hits, route_source and the egress assessment are
 * filled.
 */
#include "facts/interception.h"

#include <algorithm>

#include "facts/facts.h"
#include "util/unicode_text.h"

namespace qv {

std::vector<ListenerAssessment> select_protocol_listeners(const std::vector<ListenerAssessment>& candidates) {
  std::vector<ListenerAssessment> out;
  for (const ListenerAssessment& listener : candidates) {
    if (contains(listener.reasons, "SOCKS5") || contains(listener.reasons, "HTTP CONNECT")) out.push_back(listener);
  }
  return out;
}

std::vector<std::uint32_t> distinct_listener_pids(const std::vector<ListenerAssessment>& listeners) {
  std::vector<std::uint32_t> pids;
  pids.reserve(listeners.size());
  for (const ListenerAssessment& listener : listeners) pids.push_back(listener.pid);
  // std::unique drops only adjacent equals, so the sort has to come first: owners 40, 12, 40
  // become 12, 40.
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

InterceptionVerdict score_interception(const InterceptionSignals& signals) {
  InterceptionVerdict verdict;
  double e = 0;
  auto signal = [&](double weight, const char* reason) {
    e += weight;
    verdict.reasons.emplace_back(reason);
  };
  const AdapterAssessment* egress = signals.egress_assessment;
  const bool identified_tunnel = egress && egress->role == adapter_role::kTunnel;

  if (egress && egress->role == adapter_role::kSuspectedTunnel)
    signal(4, "selected default-route adapter is tunnel-like but not conclusively identified");
  // Weight 0 records the reason without moving the score, because the level below is fixed by the
  // role itself.
  if (identified_tunnel) signal(0, "selected default-route adapter is an identified tunnel");
  const std::size_t n = signals.protocol_listener_processes;
  // One owner adds 4, two add 5, three or more add 6, so a single proxy-speaking process already
  // reaches POSSIBLE. Candidate owners count only when no protocol owner exists, and their 2 alone
  // stays NONE.
  if (n >= 1) {
    // Owners, not endpoints: one process on many ports counts once.
    signal(static_cast<double>(std::min<std::size_t>(n + 3, 6)),
           "proxy protocol detected on local listener owner process(es), endpoint multiplicity collapsed");
  } else if (signals.candidate_listener_processes > 0) {
    signal(2, "proxy/tunnel-like local listener owner process(es)");
  }
  if (signals.driver_or_service_hit) signal(3, "running VPN/TUN/redirect/filter driver or service identity");
  if (signals.route_source_mismatch) signal(5, "active TCP socket source interface disagrees with Find-NetRoute");
  if (egress && (!egress->fake_ip_addresses.empty() || !egress->fake_ip_dns.empty()))
    signal(3, "selected adapter exposes fake-IP style address/DNS");

  verdict.score = e;
  // Tested before the thresholds, so an identified tunnel gets this level even at score 0.
  // Otherwise a suspected tunnel (4) plus a driver hit (3) gives 7, POSSIBLE; fake-IP evidence (3)
  // lifts it to 10, LIKELY.
  if (identified_tunnel) {
    verdict.level = "VISIBLE-TUNNEL";
    verdict.confidence = 1.0;
  } else if (e >= 8) {
    verdict.level = "LIKELY";
    verdict.confidence = 0.86;
  } else if (e >= 4) {
    verdict.level = "POSSIBLE";
    verdict.confidence = 0.58;
  } else {
    verdict.level = "NONE";
    verdict.confidence = 0.2;
  }
  return verdict;
}

// The "intercept-score" stage.
void compute_interception(Facts& facts) {
  facts.protocol_listeners = select_protocol_listeners(facts.candidate_listeners);
  facts.protocol_listener_pids = distinct_listener_pids(facts.protocol_listeners);
  facts.candidate_listener_pids = distinct_listener_pids(facts.candidate_listeners);

  InterceptionSignals signals;
  if (facts.egress.assessment) signals.egress_assessment = &*facts.egress.assessment;
  signals.protocol_listener_processes = facts.protocol_listener_pids.size();
  signals.candidate_listener_processes = facts.candidate_listener_pids.size();
  signals.driver_or_service_hit = !facts.driver_hits.empty() || !facts.service_hits.empty();
  signals.route_source_mismatch = facts.route_source.mismatch;
  facts.interception = score_interception(signals);
}

}  // namespace qv
