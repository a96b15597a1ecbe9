/*
 * Gathers the campus probes and folds them into one CampusFacts record, in two halves that share
 * no state. campus_probe makes the network requests of one kind; campus_facts_from works only on
 * finished observations. Between the two, resolver_answer_route_target names the address whose
 * route adapter must be looked up and stored in answer_adapters, or the resolver entries get no
 * kind. Results are matched by position: the enum value indexes the probe array, and the order of
 * campus_hosts() ties reachability, routes and DNS answers to their host.
 */
#include "facts/campus_probes.h"

#include <chrono>

#include "facts/campus_user_info.h"
#include "probe/dns_query.h"
#include "probe/http_client.h"
#include "probe/probe_targets.h"
#include "probe/tcp_connect.h"
#include "win/adapter_lookup.h"

namespace qv {

namespace {

constexpr std::uint16_t kPortalPort = 80;
constexpr std::uint16_t kApiPort = 8800;
constexpr std::uint16_t kPortalPageMs = 8000;
constexpr std::uint16_t kUserInfoMs = 6000;
constexpr std::uint32_t kResolverMs = 4000;
constexpr std::uint16_t kApiHttpMs = 6000;
// Comes on top of the HTTP request's time, because the connect starts only after that request has
// returned nothing.
constexpr std::uint16_t kApiConnectMs = 1400;

// Any response object, even one with status 0, ends the probe with tcp_connected left empty.
// apply_api_result relies on that emptiness to tell "no fallback was made" from "the fallback
// failed".
CampusProbeResult api_probe() {
  CampusProbeResult result;
  result.http = http_get(probe_targets::kCampusApi, kApiPort, "/", {}, kApiHttpMs);
  if (result.http) return result;
  const auto start = std::chrono::steady_clock::now();
  const TcpConnection connection = tcp_connect_timeout(probe_targets::kCampusApi, kApiPort, kApiConnectMs);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  result.tcp_connected = connection.ok();
  // A connect that takes less than a millisecond is cut to 0, so a failure needs -1 to be told
  // apart from it.
  result.tcp_elapsed_ms = connection.ok() ? static_cast<std::int64_t>(elapsed.count()) : -1;
  return result;
}

CampusDnsAnswer resolver_answer(const std::optional<DnsProbeResult>& dns, const std::optional<Adapter>& adapter) {
  CampusDnsAnswer answer;
  if (dns) {
    answer.answer = dns->address;
    answer.ok = dns->ok;
  }
  // A failed query or an empty address keeps kind at "", even when an adapter was passed in.
  if (answer.ok && !answer.answer.empty()) answer.kind = resolver_answer_kind(adapter);
  return answer;
}

// A reply without a status line (a host that accepted the connection and
// sent nothing before the time limit, or anything but HTTP) is no answer.
bool http_answered(const std::optional<HttpResponse>& reply) { return reply && reply->status != 0; }

}  // namespace

// campus_facts_from takes entries 2 and 3 as the resolvers, and the observation arrays use the
// same positions. A change of order here files results under the wrong host unless those indices
// change with it.
std::array<std::string, kCampusHosts> campus_hosts() {
  return {std::string(probe_targets::kCampusPortal), std::string(probe_targets::kCampusApi),
          std::string(probe_targets::kCampusResolver1), std::string(probe_targets::kCampusResolver2)};
}

// Each kind fills only its own part of the result: http for the two portal calls, dns for the
// resolvers, and http or the tcp fields for the API host. The rest keeps its defaults.
CampusProbeResult campus_probe(CampusProbeKind kind) {
  CampusProbeResult result;
  switch (kind) {
    case CampusProbeKind::PortalPage:
      result.http = http_get(probe_targets::kCampusPortal, kPortalPort, "/", {}, kPortalPageMs);
      break;
    case CampusProbeKind::UserInfo:
      result.http = http_get(probe_targets::kCampusPortal, kPortalPort, "/cgi-bin/rad_user_info", {}, kUserInfoMs);
      break;
    case CampusProbeKind::FirstResolver: result.dns = dns_query_a(probe_targets::kCampusResolver1, kResolverMs); break;
    case CampusProbeKind::SecondResolver: result.dns = dns_query_a(probe_targets::kCampusResolver2, kResolverMs); break;
    case CampusProbeKind::ApiHost: result = api_probe(); break;
  }
  return result;
}

std::optional<IpAddress> resolver_answer_route_target(const std::optional<DnsProbeResult>& dns) {
  if (!dns || !dns->ok || dns->address.empty()) return std::nullopt;
  return parse_ip_literal(dns->address).value_or(ipv4_from_bytes(0, 0, 0, 0));
}

std::string resolver_answer_kind(const std::optional<Adapter>& adapter) {
  if (!adapter) return "";
  return media_type_name(*adapter) == "IP" ? "proxy" : "direct";
}

// With no answer only the time changes, to -1; portal_ok and the title keep their defaults. A 404
// page leaves portal_ok false but still records its time and title.
void apply_portal_page(const std::optional<HttpResponse>& page, CampusFacts& campus) {
  if (!http_answered(page)) {
    campus.portal_elapsed_ms = -1;
    return;
  }
  campus.portal_ok = page->status == 200;
  campus.portal_elapsed_ms = static_cast<std::int64_t>(page->elapsed_ms);
  campus.portal_title = extract_html_title(page->body);
}

void apply_api_result(const CampusProbeResult& result, CampusFacts& campus) {
  // An accepted request that brought no status line is no answer, and the
  // fallback connect was not made for it: accepting a connection is not
  // answering it.
  if (http_answered(result.http)) {
    // Any status counts here, so a 500 reply makes the API OK, while the portal page needs exactly
    // 200.
    campus.api_ok = campus.api_reachable = true;
    campus.api_status = result.http->status;
    campus.api_title = extract_html_title(result.http->body);
    campus.api_http_elapsed_ms = campus.api_elapsed_ms = static_cast<std::int64_t>(result.http->elapsed_ms);
    return;
  }
  campus.api_status = 0;
  // Without an HTTP answer the connect alone decides. A connect made in 12 ms gives api_ok true,
  // status 0 and 12 ms; a refused one gives false and -1.
  campus.api_ok = campus.api_reachable = result.tcp_connected.value_or(false);
  // Tests that a connect was tried, not that it succeeded, so a failed one also sets the flag.
  campus.api_fallback_connect = result.tcp_connected.has_value();
  if (result.http)
    campus.api_elapsed_ms = -1;  // accepted, never answered
  else
    campus.api_elapsed_ms = result.tcp_connected ? result.tcp_elapsed_ms : 0;
}

CampusFacts campus_facts_from(const CampusObservations& observed) {
  CampusFacts campus;
  const std::array<std::string, kCampusHosts> hosts = campus_hosts();
  for (std::size_t i = 0; i < kCampusHosts; ++i) {
    campus.reachable[hosts[i]] = observed.reachable[i];
    // A host without a route adapter gets no entry at all, whereas reachable has one for each
    // host.
    if (observed.route_adapters[i]) campus.route_adapters[hosts[i]] = *observed.route_adapters[i];
  }

  const auto& probes = observed.probes;
  apply_portal_page(probes[static_cast<std::size_t>(CampusProbeKind::PortalPage)].http, campus);

  // Being a const lvalue of the same type as user_reply, it lets the conditional below yield a
  // reference, so the response and its body are not copied.
  static const std::optional<HttpResponse> kNoReply;
  const std::optional<HttpResponse>& user_reply = probes[static_cast<std::size_t>(CampusProbeKind::UserInfo)].http;
  const CampusUserInfo info = read_campus_user_info(http_answered(user_reply) ? user_reply : kNoReply);
  campus.user_info_text = info.text;
  campus.online = info.login.online;
  campus.user_name = info.login.user_name;
  campus.online_ip = info.login.online_ip;
  campus.sum_bytes = info.login.sum_bytes;
  campus.sum_seconds = info.login.sum_seconds;

  campus.dns[hosts[2]] =
      resolver_answer(probes[static_cast<std::size_t>(CampusProbeKind::FirstResolver)].dns, observed.answer_adapters[0]);
  campus.dns[hosts[3]] =
      resolver_answer(probes[static_cast<std::size_t>(CampusProbeKind::SecondResolver)].dns, observed.answer_adapters[1]);

  apply_api_result(probes[static_cast<std::size_t>(CampusProbeKind::ApiHost)], campus);
  return campus;
}

}  // namespace qv
