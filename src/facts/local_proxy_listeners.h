// The local proxy listener scoring of the "listener-discovery" stage: finds
// the loopback and wildcard TCP listeners with a known owner, ranks them,
// asks the most promising whether they speak SOCKS5 (at most 72) or answer
// an HTTP CONNECT request (at most 36, after the SOCKS5 run), and scores
// and rolls them up. Reads Facts, the proxy environment variables and the
// owners' image paths and command lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "facts/facts.h"
#include "facts/listener_scoring.h"

namespace qv {

// The set, non-empty proxy environment variables as (name, value), in
// kProxyEnvironmentVariables order.
std::vector<std::pair<std::string, std::string>> read_proxy_environment();

// The candidate listeners of Facts with their signals, in priority order.
std::vector<ListenerCandidate> rank_local_proxy_listeners(const Facts& facts);

// The two probe runs over the sorted candidates ("SOCKS5 probe", then
// "HTTP CONNECT probe" on targets chosen from the first run's answers) and
// one outcome per candidate.
ListenerProbeOutcomes probe_local_proxy_listeners(const std::vector<ListenerCandidate>& sorted);

// Ranks, probes and scores: every assessment, the candidate-level ones and
// the roll-ups.
ListenerScoring score_local_proxy_listeners(const Facts& facts);

}  // namespace qv
