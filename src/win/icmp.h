// ICMP echo toward one address.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

struct PingResult {
  bool ok = false;
  std::int64_t rtt_ms = -1;  // -1 without a successful reply

  friend bool operator==(const PingResult&, const PingResult&) = default;
};

inline constexpr std::uint32_t kEchoTimeoutMs = 1400;

// One echo with a 1400 ms limit. The target is an address literal,
// optionally in brackets, optionally with "%" and an interface index; any
// other text fails at once without sending.
PingResult icmp_echo_rtt(std::string_view target);

}  // namespace qv
