/*
 * Picks one pair of times per benchmark out of each reported batch, stores it for later lookup by
 * name, and then hands the whole batch on to the normal console output.
 */
#include "benchmarks/median_reporter.h"

#include <unistd.h>

namespace qv::bench {

MedianReporter::MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    // A benchmark without arguments is stored with a trailing slash, as "BM_X/", and must be
    // looked up that way.
    if (median || single)
      medians_[run.run_name.function_name + "/" + run.run_name.args] = {run.GetAdjustedRealTime(),
                                                                        run.GetAdjustedCPUTime()};
  }
  ConsoleReporter::ReportRuns(runs);
}

std::optional<MedianTimes> MedianReporter::median(const std::string& name) const {
  const auto found = medians_.find(name);
  if (found == medians_.end()) return std::nullopt;
  return found->second;
}

}  // namespace qv::bench
