#include <vector>

#include "facts/campus_probes.h"
#include "facts/collector_stages.h"
#include "facts/ping_workers.h"
#include "parallel/pmap.h"
#include "util/ip_address.h"
#include "win/adapters.h"

namespace qv {

// The campus hosts: their echoes and routes, then the five probes at once,
// then the routes toward the resolvers' answers. Each set of routes is
// looked up against one reading of the adapter list, not one per host.
void collect_campus(Facts& facts) {
  CampusObservations observed;
  const std::array<std::string, kCampusHosts> host_array = campus_hosts();
  const std::vector<std::string> hosts(host_array.begin(), host_array.end());

  const std::vector<PingResult> echoes = pmap(hosts, pmap_worker_ping_reachability, "Kep reachability", kCampusHosts);
  // The routes toward the four hosts come from one reading of the tables.
  std::vector<IpAddress> addresses;
  std::vector<std::size_t> routed_hosts;
  for (std::size_t i = 0; i < kCampusHosts; ++i) {
    observed.reachable[i] = echoes[i].ok;
    if (const auto address = parse_ip_literal(hosts[i])) {
      addresses.push_back(*address);
      routed_hosts.push_back(i);
    }
  }
  const std::vector<std::optional<Adapter>> host_adapters = route_adapters_toward(addresses);
  for (std::size_t k = 0; k < routed_hosts.size(); ++k)
    if (host_adapters[k]) observed.route_adapters[routed_hosts[k]] = host_adapters[k]->friendly_name;

  const std::vector<CampusProbeKind> kinds{CampusProbeKind::PortalPage, CampusProbeKind::UserInfo,
                                           CampusProbeKind::FirstResolver, CampusProbeKind::SecondResolver,
                                           CampusProbeKind::ApiHost};
  const std::vector<CampusProbeResult> results = pmap(kinds, campus_probe, "Kep probes", kCampusProbeKinds);
  for (std::size_t i = 0; i < kCampusProbeKinds; ++i) observed.probes[i] = results[i];

  const std::optional<DnsProbeResult>* answers[] = {
      &observed.probes[static_cast<std::size_t>(CampusProbeKind::FirstResolver)].dns,
      &observed.probes[static_cast<std::size_t>(CampusProbeKind::SecondResolver)].dns};
  std::vector<IpAddress> targets;
  std::vector<std::size_t> routed_answers;
  for (std::size_t i = 0; i < 2; ++i)
    if (const auto target = resolver_answer_route_target(*answers[i])) {
      targets.push_back(*target);
      routed_answers.push_back(i);
    }
  const std::vector<std::optional<Adapter>> answer_adapters = route_adapters_toward(targets);
  for (std::size_t k = 0; k < routed_answers.size(); ++k) observed.answer_adapters[routed_answers[k]] = answer_adapters[k];

  facts.campus = campus_facts_from(observed);
}

}  // namespace qv
