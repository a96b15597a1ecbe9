#include <vector>

#include "facts/campus_probes.h"
#include "facts/collector_stages.h"
#include "facts/ping_workers.h"
#include "parallel/pmap.h"
#include "util/ip_address.h"
#include "win/adapters.h"

namespace qv {

namespace {

std::optional<Adapter> adapter_of_route_toward(const IpAddress& destination) {
  const std::optional<BestRoute> route = best_route_for(destination);
  if (!route) return std::nullopt;
  return query_adapter_by_ifindex(route->if_index);
}

}  // namespace

// The campus hosts: their echoes and routes, then the five probes at once,
// then the routes toward the resolvers' answers.
void collect_campus(Facts& facts) {
  CampusObservations observed;
  const std::array<std::string, kCampusHosts> host_array = campus_hosts();
  const std::vector<std::string> hosts(host_array.begin(), host_array.end());

  const std::vector<PingResult> echoes = pmap(hosts, pmap_worker_ping_reachability, "Kep reachability", kCampusHosts);
  for (std::size_t i = 0; i < kCampusHosts; ++i) {
    observed.reachable[i] = echoes[i].ok;
    if (const auto address = parse_ip_literal(hosts[i]))
      if (const auto adapter = adapter_of_route_toward(*address)) observed.route_adapters[i] = adapter->friendly_name;
  }

  const std::vector<CampusProbeKind> kinds{CampusProbeKind::PortalPage, CampusProbeKind::UserInfo,
                                           CampusProbeKind::FirstResolver, CampusProbeKind::SecondResolver,
                                           CampusProbeKind::ApiHost};
  const std::vector<CampusProbeResult> results = pmap(kinds, campus_probe, "Kep probes", kCampusProbeKinds);
  for (std::size_t i = 0; i < kCampusProbeKinds; ++i) observed.probes[i] = results[i];

  const std::optional<DnsProbeResult>* answers[] = {
      &observed.probes[static_cast<std::size_t>(CampusProbeKind::FirstResolver)].dns,
      &observed.probes[static_cast<std::size_t>(CampusProbeKind::SecondResolver)].dns};
  for (std::size_t i = 0; i < 2; ++i)
    if (const auto target = resolver_answer_route_target(*answers[i]))
      observed.answer_adapters[i] = adapter_of_route_toward(*target);

  facts.campus = campus_facts_from(observed);
}

}  // namespace qv
