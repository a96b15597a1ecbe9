// The campus hosts' probes (the "Kep probes" run) and what they add up to.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "facts/campus_records.h"
#include "util/ip_address.h"
#include "win/adapters.h"

namespace qv {

// The probe kinds of the "Kep probes" run, in the order their results are
// read: the portal page, the user-information call, the two resolvers, the
// API host (HTTP, else a TCP connect).
enum class CampusProbeKind : int { PortalPage = 0, UserInfo = 1, FirstResolver = 2, SecondResolver = 3, ApiHost = 4 };
inline constexpr std::size_t kCampusProbeKinds = 5;

// The campus hosts in the order they are processed: portal, API, first
// resolver, second resolver.
inline constexpr std::size_t kCampusHosts = 4;
std::array<std::string, kCampusHosts> campus_hosts();

// The per-item function of the "Kep probes" run.
CampusProbeResult campus_probe(CampusProbeKind kind);

// What the stage read from the system and the network, hosts in
// campus_hosts() order, resolvers first then second.
struct CampusObservations {
  std::array<bool, kCampusHosts> reachable{};                        // echo answered
  std::array<std::optional<std::string>, kCampusHosts> route_adapters;  // best route's adapter name
  std::array<CampusProbeResult, kCampusProbeKinds> probes;           // by kind
  // The adapter of the best route toward each resolver's answer, when the
  // answer was looked up (resolver_answer_route_target) and both exist.
  std::array<std::optional<Adapter>, 2> answer_adapters;
};

// The address whose route says how a resolver's answer is reached: absent
// unless the query answered with a non-empty address; an answer that is no
// address stands for 0.0.0.0.
std::optional<IpAddress> resolver_answer_route_target(const std::optional<DnsProbeResult>& dns);

// "proxy" when the answer is reached through a tunnel-type interface
// (media "IP"), "direct" through any other adapter, "" without one.
std::string resolver_answer_kind(const std::optional<Adapter>& adapter);

// The portal page's fields (portal_ok, portal_elapsed_ms, portal_title). A
// reply without a status line counts as none.
void apply_portal_page(const std::optional<HttpResponse>& page, CampusFacts& campus);

// The API host's fields from its HTTP reply or, without one, the fallback
// connect (api_ok, api_reachable, api_status, api_title and the times). A
// reply without a status line is no answer: the host is not OK, and no
// fallback connect was made for it.
void apply_api_result(const CampusProbeResult& result, CampusFacts& campus);

// The campus record of one run's observations.
CampusFacts campus_facts_from(const CampusObservations& observed);

}  // namespace qv
