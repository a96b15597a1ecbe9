// Scored local listeners and their per-process roll-ups.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct ListenerAssessment {
  std::string endpoint;  // format_host_port(host, port)
  std::string host;
  std::string name;
  std::string level;    // "candidate", "investigate", "inventory"
  std::string reasons;  // joined with " + "
  std::uint64_t live_local_clients = 0;
  std::uint64_t remote_established = 0;
  double score = 0;
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  bool common_app = false;
  bool candidate = false;

  friend bool operator==(const ListenerAssessment&, const ListenerAssessment&) = default;
};

struct ProcessRollup {
  std::string name;
  std::string level;
  std::string evidence;  // at most three reason texts joined with " | "
  double max_score = 0;
  std::uint64_t listener_count = 0;
  std::uint64_t candidate_count = 0;
  std::uint64_t protocol_count = 0;
  std::uint64_t max_live_local = 0;
  std::uint64_t max_remote_established = 0;
  std::uint32_t pid = 0;
  bool common_app = false;

  friend bool operator==(const ProcessRollup&, const ProcessRollup&) = default;
};

}  // namespace qv
