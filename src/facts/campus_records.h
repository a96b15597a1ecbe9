// The campus hosts' reachability, portal, login information, resolvers and
// API status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "probe/dns_query.h"
#include "probe/http_client.h"

namespace qv {

// One type serves all the probe kinds, so a reader checks the member its kind fills; an empty
// optional means there is no such result, which differs from a failed one.
struct CampusProbeResult {
  std::optional<HttpResponse> http;
  std::optional<DnsProbeResult> dns;
  // Zero is also the default, so the time means something only together with tcp_connected.
  std::int64_t tcp_elapsed_ms = 0;
  std::optional<bool> tcp_connected;
};

struct CampusDnsAnswer {
  std::string answer;
  std::string kind;  // "proxy", "direct" or ""
  bool ok = false;

  friend bool operator==(const CampusDnsAnswer&, const CampusDnsAnswer&) = default;
};

struct CampusFacts {
  std::string portal_title;
  std::string user_name;
  std::string online_ip;
  std::string sum_bytes;
  std::string sum_seconds;
  std::string user_info_text;
  bool online = false;
  std::string api_title;
  std::unordered_map<std::string, CampusDnsAnswer> dns;
  std::unordered_map<std::string, bool> reachable;
  std::unordered_map<std::string, std::string> route_adapters;
  std::int64_t portal_elapsed_ms = 0;
  std::int64_t api_http_elapsed_ms = 0;
  std::int64_t api_elapsed_ms = 0;
  std::uint16_t api_status = 0;
  bool portal_ok = false;
  bool api_ok = false;
  bool api_reachable = false;
  // The API's result is the fallback connect's: the HTTP request brought
  // no response at all. A host that accepted the request and never
  // answered gets no fallback connect.
  bool api_fallback_connect = false;
};

}  // namespace qv
