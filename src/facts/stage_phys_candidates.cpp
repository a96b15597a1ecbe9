/*
 * Derives the physical candidates of each family from the routes, adapters and assessments, which
 * must be collected first, and joins them in one list, IPv4 before IPv6.
 */
#include "facts/collector_stages.h"
#include "facts/physical_candidates.h"

namespace qv {

void collect_physical_candidates(Facts& facts) {
  facts.physical_candidates_v4 =
      physical_candidates_for_family(facts.routes, facts.adapters, facts.adapter_assessments_by_if_index, AddressFamily::IPv4);
  facts.physical_candidates_v6 =
      physical_candidates_for_family(facts.routes, facts.adapters, facts.adapter_assessments_by_if_index, AddressFamily::IPv6);
  // Assigning replaces the former list, so a repeated run does not accumulate entries.
  facts.physical_candidates = facts.physical_candidates_v4;
  facts.physical_candidates.insert(facts.physical_candidates.end(), facts.physical_candidates_v6.begin(),
                                   facts.physical_candidates_v6.end());
}

}  // namespace qv
