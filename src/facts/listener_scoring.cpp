#include "facts/listener_scoring.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "probe/listener_replies.h"
#include "util/ip_address.h"
#include "util/numbers.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

bool has_protocol_evidence(const ListenerAssessment& a) {
  return contains(a.reasons, "SOCKS5") || contains(a.reasons, "HTTP CONNECT");
}

}  // namespace

// Both bounds are inclusive: a known tool with no other weight scores 4 and is a candidate, while
// 3.75 is only investigate.
const char* listener_level(double score) {
  if (score >= 4) return kListenerCandidate;
  if (score >= 2) return kListenerInvestigate;
  return kListenerInventory;
}

ListenerAssessment score_listener_candidate(const ListenerCandidate& c, const ListenerProbeOutcome& outcome) {
  double score = 0;
  std::vector<std::string> reasons;
  auto signal = [&](double weight, std::string reason) {
    score += weight;
    reasons.push_back(std::move(reason));
  };
  if (outcome.socks5_ok) signal(8, "SOCKS5 negotiation");
  if (!outcome.connect_text.empty()) signal(7, outcome.connect_text);
  if (c.explicit_policy)
    signal(5, "explicit proxy policy references listener (" + join(c.policy_sources, ", ") + ")");
  if (c.known_tool) {
    signal(4, "known proxy/tunnel process identity");
  } else if (c.generic_tool) {
    signal(1, "generic proxy/vpn-like process identity (weak)");
  }
  if (c.live_local_clients > 0)
    signal(3, std::to_string(c.live_local_clients) + " live local client connection(s)");
  if (c.common_port) signal(0.5, "common proxy port (weak)");
  if (c.remote_established > 0)
    signal(0, std::to_string(c.remote_established) + " remote established socket(s), ranking only");
  if (c.common_app) signal(-2.5, "common interactive application negative prior");
  const bool probed = outcome.socks5_probed || outcome.connect_probed;
  const bool answered = outcome.socks5_ok || !outcome.connect_text.empty();
  if (probed && !answered && !c.explicit_policy && !c.known_tool) signal(-0.75, "active proxy protocol probe negative");
  if (!probed && outcome.eligible) {
    if (c.probe_address_taken)
      signal(0, "active probe skipped, " + format_host_port(listener_probe_host(c.listener), c.listener.local_port) +
                    " held by another process");
    else
      signal(0, "protocol probe budget not reached");
  }
  if (!outcome.eligible) signal(0, "active probe skipped by common-app negative prior");

  ListenerAssessment a;
  a.endpoint = format_host_port(c.listener.local_address, c.listener.local_port);
  a.host = c.listener.local_address;
  a.name = c.name;
  a.level = listener_level(score);
  a.reasons = join(reasons, " + ");
  a.live_local_clients = c.live_local_clients;
  a.remote_established = c.remote_established;
  a.score = round2(score);
  a.pid = c.pid;
  a.port = c.listener.local_port;
  a.common_app = c.common_app;
  a.candidate = a.level == kListenerCandidate;
  return a;
}

ListenerScoring score_listener_candidates(std::vector<ListenerCandidate> priority_ordered,
                                          const ListenerProbeOutcomes& outcomes) {
  // Sorts the by-value parameter, so the caller keeps its own priority order; listeners with equal
  // pid and port keep their relative order here.
  std::stable_sort(priority_ordered.begin(), priority_ordered.end(),
                   [](const ListenerCandidate& a, const ListenerCandidate& b) {
                     if (a.pid != b.pid) return a.pid < b.pid;
                     return a.listener.local_port < b.listener.local_port;
                   });
  static const ListenerProbeOutcome kNoOutcome;
  ListenerScoring scoring;
  for (const ListenerCandidate& c : priority_ordered) {
    const auto outcome = outcomes.find(candidate_probe_key(c));
    ListenerAssessment a = score_listener_candidate(c, outcome != outcomes.end() ? outcome->second : kNoOutcome);
    // Copied first, because the next line moves the assessment away.
    if (a.candidate) scoring.candidates.push_back(a);
    scoring.assessments.push_back(std::move(a));
  }
  scoring.rollups = roll_up_listeners(scoring.assessments);
  return scoring;
}

std::vector<ProcessRollup> roll_up_listeners(const std::vector<ListenerAssessment>& assessments) {
  std::vector<ProcessRollup> rollups;
  std::vector<std::vector<const ListenerAssessment*>> members;
  std::unordered_map<std::uint32_t, std::size_t> group_of_pid;
  for (const ListenerAssessment& a : assessments) {
    // emplace inserts the next group number only for a new pid, so groups follow first appearance:
    // pids 5, 9, 5 give group 0 with two listeners and group 1 with one.
    const auto [it, added] = group_of_pid.emplace(a.pid, members.size());
    if (added) members.emplace_back();
    members[it->second].push_back(&a);
  }
  for (const std::vector<const ListenerAssessment*>& group : members) {
    ProcessRollup r;
    r.name = group.front()->name;
    r.pid = group.front()->pid;
    // Starts from a real score instead of the default 0, which would hide a group whose scores are
    // all negative, such as a lone -2.5.
    r.max_score = group.front()->score;
    bool investigate = false;
    std::vector<std::string> reasons;
    for (const ListenerAssessment* a : group) {
      ++r.listener_count;
      if (a->candidate) ++r.candidate_count;
      if (has_protocol_evidence(*a)) ++r.protocol_count;
      r.max_score = std::max(r.max_score, a->score);
      r.max_live_local = std::max(r.max_live_local, a->live_local_clients);
      r.max_remote_established = std::max(r.max_remote_established, a->remote_established);
      r.common_app = r.common_app || a->common_app;
      investigate = investigate || a->level == kListenerInvestigate;
      if (!a->reasons.empty()) reasons.push_back(a->reasons);
    }
    if (r.candidate_count > 0) {
      r.level = kListenerCandidate;
    } else {
      r.level = investigate ? kListenerInvestigate : kListenerInventory;
    }
    // Sorting makes equal texts adjacent for std::unique; the three kept below are therefore first
    // by text, not by score.
    std::stable_sort(reasons.begin(), reasons.end());
    reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
    if (reasons.size() > 3) reasons.resize(3);
    r.evidence = join(reasons, " | ");
    rollups.push_back(std::move(r));
  }
  return rollups;
}

std::vector<ProcessRollup> candidate_rollups(const std::vector<ProcessRollup>& rollups) {
  std::vector<ProcessRollup> out;
  for (const ProcessRollup& r : rollups)
    if (r.level == kListenerCandidate) out.push_back(r);
  return out;
}

}  // namespace qv
