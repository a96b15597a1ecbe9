#include "facts/collector_stages.h"
#include "facts/local_proxy_listeners.h"

namespace qv {

// "listener-discovery": the local proxy listeners, scored and rolled up.
void collect_listener_discovery(Facts& facts) {
  ListenerScoring scoring = score_local_proxy_listeners(facts);
  facts.listener_assessments = std::move(scoring.assessments);
  facts.candidate_listeners = std::move(scoring.candidates);
  facts.candidate_processes = candidate_rollups(scoring.rollups);
  facts.process_rollups = std::move(scoring.rollups);
}

}  // namespace qv
