/*
 * Both probes log the call, then look up a prepared answer by the listener's local port, all under
 * one mutex so that workers may probe at once. A test fills the answers before the scoring runs
 * and reads the ports afterwards. The accessor of the state takes no lock, so a test that uses it
 * directly must hold the mutex or do so while no probe runs.
 */
#include "tests/fake_probe/fake_listener_probes.h"

#include <algorithm>

#include "probe/listener_probes.h"

namespace qv {

namespace fake_probes {

ProbeState& state() {
  static ProbeState s;
  return s;
}

std::mutex& state_mutex() {
  static std::mutex m;
  return m;
}

void reset() {
  std::lock_guard lock(state_mutex());
  state() = ProbeState{};
}

std::vector<std::uint16_t> probed_ports(const std::string& probe) {
  std::lock_guard lock(state_mutex());
  std::vector<std::uint16_t> ports;
  for (const ProbeCall& call : state().calls)
    if (call.probe == probe) ports.push_back(call.listener.local_port);
  std::sort(ports.begin(), ports.end());
  return ports;
}

}  // namespace fake_probes

bool socks5_probe(const TcpSocketEntry& listener) {
  std::lock_guard lock(fake_probes::state_mutex());
  fake_probes::ProbeState& s = fake_probes::state();
  s.calls.push_back({"SOCKS5", listener});
  const auto answer = s.socks5_answers.find(listener.local_port);
  return answer != s.socks5_answers.end() && answer->second;
}

HttpConnectVerdict http_connect_probe(const TcpSocketEntry& listener) {
  std::lock_guard lock(fake_probes::state_mutex());
  fake_probes::ProbeState& s = fake_probes::state();
  s.calls.push_back({"HTTP CONNECT", listener});
  const auto answer = s.connect_answers.find(listener.local_port);
  // No verdict differs from a listed empty text, which is returned as present.
  if (answer == s.connect_answers.end()) return std::nullopt;
  return answer->second;
}

}  // namespace qv
