// The proxy core's controller interface: which candidate address answers
// "/version", and the core's "/connections".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mihomo/controller_address.h"
#include "mihomo/controller_json.h"

namespace qv {

// One address to ask. The secret goes only where the core itself said its
// controller is (its configuration or command line, never over plain HTTP
// to a controller named with "https://") and to loopback listeners that
// the core's own process owns; every other candidate is asked without it.
struct ControllerCandidate {
  std::string address;
  bool may_send_secret = false;

  friend bool operator==(const ControllerCandidate&, const ControllerCandidate&) = default;
};

struct ControllerProbeResult {
  std::string base_url;  // "http://{host}:{port}"
  bool ok = false;       // "/version" answered 200 with a body that is not blank
  bool sent_secret = false;  // the request carried the secret

  friend bool operator==(const ControllerProbeResult&, const ControllerProbeResult&) = default;
};

inline constexpr std::uint16_t kControllerVersionTimeoutMs = 1000;
inline constexpr std::uint16_t kControllerConnectionsTimeoutMs = 2000;

// "/version" of one candidate within 1000 ms, with "Authorization: Bearer
// {secret}" when the secret is not empty and the candidate may have it.
// Absent when the address does not parse.
std::optional<ControllerProbeResult> controller_version_probe(const ControllerCandidate& candidate,
                                                              std::string_view secret);

// The "connections" array of "/connections" within 2000 ms, with the
// secret's header when it is not empty, as connections_from_reply reads
// it; nothing without a reply of status 200.
ControllerConnections controller_connections(const ControllerEndpoint& endpoint, std::string_view secret);

}  // namespace qv
