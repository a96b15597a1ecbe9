#include "mihomo/controller_client.h"

#include "probe/http_client.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

HttpHeaders authorization_headers(std::string_view secret) {
  if (secret.empty()) return {};
  return {{"Authorization", "Bearer " + std::string(secret)}};
}

}  // namespace

std::optional<ControllerProbeResult> controller_version_probe(const ControllerCandidate& candidate,
                                                              std::string_view secret) {
  const auto endpoint = parse_controller_address(candidate.address);
  // Only an unparsable address gives no result; a failed request still gives one, with ok false.
  if (!endpoint) return std::nullopt;
  const bool with_secret = candidate.may_send_secret && !secret.empty();
  const auto response = http_get(endpoint->host, endpoint->port, "/version",
                                 authorization_headers(with_secret ? secret : std::string_view()),
                                 kControllerVersionTimeoutMs);
  ControllerProbeResult result;
  result.base_url = "http://" + endpoint->host + ":" + std::to_string(endpoint->port);
  result.ok = response && response->status == 200 && !trim_unicode(response->body).empty();
  // Records what was sent, whether or not an answer came.
  result.sent_secret = with_secret;
  return result;
}

ControllerConnections controller_connections(const ControllerEndpoint& endpoint, std::string_view secret) {
  const auto response = http_get(endpoint.host, endpoint.port, "/connections", authorization_headers(secret),
                                 kControllerConnectionsTimeoutMs);
  if (!response || response->status != 200) return {};
  return connections_from_reply(response->body);
}

}  // namespace qv
