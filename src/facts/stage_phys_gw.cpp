/*
 * Takes the first IPv4 candidate's gateway, or "" without one, as primary, then chooses the LAN
 * gateway with its help.
 */
#include "facts/collector_stages.h"
#include "facts/physical_candidates.h"

namespace qv {

void collect_physical_gateway(Facts& facts) {
  facts.primary_physical_gateway =
      facts.physical_candidates_v4.empty() ? "" : facts.physical_candidates_v4.front().gateway;
  facts.lan_gateway = choose_lan_gateway(facts.adapters, facts.primary_physical_gateway);
}

}  // namespace qv
