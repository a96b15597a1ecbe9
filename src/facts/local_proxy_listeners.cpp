/*
 * Turns the TCP listeners in Facts into scored proxy candidates in three stages: rank, probe,
 * score. Ranking joins policy references, the proxy environment and the owners' process details
 * into one sorted vector. Probing picks targets as indexes into that vector, so its order must not
 * change until the outcomes are built. Answers travel back through maps keyed by
 * candidate_probe_key, and the SOCKS5 map is complete before the HTTP CONNECT targets are chosen.
 */
#include "facts/local_proxy_listeners.h"

#include <optional>
#include <unordered_map>

#include "facts/listener_candidates.h"
#include "parallel/pmap.h"
#include "probe/listener_probes.h"
#include "win/process_lookup.h"
#include "win/system.h"

namespace qv {

namespace {

// Image path and command line of every owner of a candidate listener, each
// process opened once.
ProcessImages read_candidate_images(const Facts& facts) {
  ProcessImages images;
  // The count test comes first because emplace would evaluate the process lookup even for a pid
  // already in the map.
  for (const TcpSocketEntry& listener : facts.tcp_listeners)
    if (is_candidate_listener(listener) && !images.count(listener.pid))
      images.emplace(listener.pid, process_path_and_cmdline(listener.pid));
  return images;
}

// Row k belongs to targets[k], which lets the caller pair answer k with its candidate. The indexes
// are not range-checked, so they must come from this same sorted vector.
std::vector<TcpSocketEntry> target_rows(const std::vector<ListenerCandidate>& sorted,
                                        const std::vector<std::size_t>& targets) {
  std::vector<TcpSocketEntry> rows;
  rows.reserve(targets.size());
  for (std::size_t i : targets) rows.push_back(sorted[i].listener);
  return rows;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> read_proxy_environment() {
  std::vector<std::pair<std::string, std::string>> values;
  for (std::string_view name : kProxyEnvironmentVariables) {
    std::optional<std::string> value = env_var(name);
    if (value && !value->empty()) values.emplace_back(std::string(name), std::move(*value));
  }
  return values;
}

std::vector<ListenerCandidate> rank_local_proxy_listeners(const Facts& facts) {
  const std::vector<ProxyEndpoint> references = listener_policy_references(facts, read_proxy_environment());
  std::vector<ListenerCandidate> sorted =
      build_listener_candidates(facts, listener_policy_sources(facts, references), read_candidate_images(facts));
  sort_listener_candidates(sorted);
  return sorted;
}

ListenerProbeOutcomes probe_local_proxy_listeners(const std::vector<ListenerCandidate>& sorted) {
  const std::vector<std::size_t> socks5_targets = socks5_probe_targets(sorted);
  const std::vector<bool> socks5_answers = pmap(
      target_rows(sorted, socks5_targets), [](const TcpSocketEntry& row) { return socks5_probe(row); }, "SOCKS5 probe");
  // Targets that share a probe key share one entry, and the later answer replaces the earlier.
  std::unordered_map<std::string, bool> socks5_results;
  for (std::size_t k = 0; k < socks5_targets.size(); ++k)
    socks5_results[candidate_probe_key(sorted[socks5_targets[k]])] = socks5_answers[k];

  // Chosen only now: a SOCKS5 server is not asked again.
  const std::vector<std::size_t> connect_targets = http_connect_probe_targets(sorted, socks5_results);
  const std::vector<HttpConnectVerdict> connect_answers =
      pmap(target_rows(sorted, connect_targets), [](const TcpSocketEntry& row) { return http_connect_probe(row); },
           "HTTP CONNECT probe");
  std::unordered_map<std::string, std::string> connect_results;
  // A probe without a verdict is stored as an empty text, so its key still tells it apart from a
  // listener that was not probed.
  for (std::size_t k = 0; k < connect_targets.size(); ++k)
    connect_results[candidate_probe_key(sorted[connect_targets[k]])] = connect_answers[k].value_or("");

  return listener_probe_outcomes(sorted, socks5_results, connect_results);
}

ListenerScoring score_local_proxy_listeners(const Facts& facts) {
  std::vector<ListenerCandidate> sorted = rank_local_proxy_listeners(facts);
  // Probing reads the vector by reference and must finish before the next line moves it away.
  const ListenerProbeOutcomes outcomes = probe_local_proxy_listeners(sorted);
  return score_listener_candidates(std::move(sorted), outcomes);
}

}  // namespace qv
