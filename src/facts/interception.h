// The host's interception verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "facts/adapter_assessment.h"
#include "facts/listener_records.h"

namespace qv {

struct InterceptionVerdict {
  double score = 0;
  std::string level = "NONE";  // "VISIBLE-TUNNEL", "LIKELY", "POSSIBLE", "NONE"
  double confidence = 0.2;
  std::vector<std::string> reasons;

  friend bool operator==(const InterceptionVerdict&, const InterceptionVerdict&) = default;
};

// The host-level signals the verdict is scored from.
struct InterceptionSignals {
  const AdapterAssessment* egress_assessment = nullptr;  // absent without an egress adapter
  std::size_t protocol_listener_processes = 0;           // distinct owners with proxy-protocol evidence
  std::size_t candidate_listener_processes = 0;          // distinct owners of candidate listeners
  bool driver_or_service_hit = false;
  bool route_source_mismatch = false;
};

InterceptionVerdict score_interception(const InterceptionSignals& signals);

// Candidate listeners whose reasons show a SOCKS5 or HTTP CONNECT answer.
std::vector<ListenerAssessment> select_protocol_listeners(const std::vector<ListenerAssessment>& candidates);
// Their process ids, ascending, without repeats.
std::vector<std::uint32_t> distinct_listener_pids(const std::vector<ListenerAssessment>& listeners);

struct Facts;

// The "intercept-score" stage: protocol listeners, the two pid lists and the verdict.
void compute_interception(Facts& facts);

}  // namespace qv
