// Scores of the candidate listeners and their roll-up per owner process.
// Pure: the candidates and probe outcomes come from facts/listener_candidates.h.
#pragma once

#include <vector>

#include "facts/listener_candidates.h"
#include "facts/listener_records.h"

namespace qv {

// The listeners' three levels, chosen on the unrounded score.
inline constexpr char kListenerCandidate[] = "candidate";      // score >= 4
inline constexpr char kListenerInvestigate[] = "investigate";  // score >= 2
inline constexpr char kListenerInventory[] = "inventory";

const char* listener_level(double score);

// The weighted evidence of one candidate, one reason per signal joined with
// " + ": SOCKS5 +8, HTTP CONNECT +7, explicit policy +5, known tool +4 (else
// generic tool +1), live local clients +3, common port +0.5, remote sockets
// 0, common application −2.5, probed without answer −0.75 (unless explicit
// or a known tool), and the zero-weight notes on unprobed listeners (budget
// not reached, skipped as a common application, or skipped because another
// process holds the wildcard's loopback probe address).
ListenerAssessment score_listener_candidate(const ListenerCandidate& candidate, const ListenerProbeOutcome& outcome);

struct ListenerScoring {
  std::vector<ListenerAssessment> assessments;  // scoring order: pid, then port
  std::vector<ListenerAssessment> candidates;   // those of level "candidate", same order
  std::vector<ProcessRollup> rollups;           // ascending pid
};

// Scores the priority-ordered candidates in scoring order (a stable sort by
// pid, then port) and rolls them up.
ListenerScoring score_listener_candidates(std::vector<ListenerCandidate> priority_ordered,
                                          const ListenerProbeOutcomes& outcomes);

// One roll-up per pid in order of first appearance: counts and maxima of its
// listeners, the best level, and up to three distinct reason texts (the
// first in byte order) joined with " | ".
std::vector<ProcessRollup> roll_up_listeners(const std::vector<ListenerAssessment>& assessments);

// The roll-ups whose level is "candidate", in order.
std::vector<ProcessRollup> candidate_rollups(const std::vector<ProcessRollup>& rollups);

}  // namespace qv
