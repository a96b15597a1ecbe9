// A fake of the two listener probes (probe/listener_probes.h) for native
// tests of the listener scoring. Linked as an object into a test program,
// its definitions stand in for the real probes of the probe library, whose
// archive member is then never pulled into that program. Answers come from
// this state (fake_probes::reset() empties it); every call is logged.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "probe/listener_replies.h"
#include "win/table_records.h"

namespace qv::fake_probes {

struct ProbeCall {
  std::string probe;  // "SOCKS5" or "HTTP CONNECT"
  TcpSocketEntry listener;
};

struct ProbeState {
  // Answers by listener port; a port without an answer gives false / absent.
  std::map<std::uint16_t, bool> socks5_answers;
  std::map<std::uint16_t, std::string> connect_answers;
  std::vector<ProbeCall> calls;  // in the order the workers made them
};

ProbeState& state();
std::mutex& state_mutex();  // held around every access from the probes
void reset();

// The calls of one probe, sorted by port (worker order is not fixed).
std::vector<std::uint16_t> probed_ports(const std::string& probe);

}  // namespace qv::fake_probes
