// A console reporter that also keeps, for every benchmark, the median real
// and CPU time of its repetitions (or the single run's times without
// repetitions), so a program can print its goals after the runs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace qv::bench {

struct MedianTimes {
  double real = 0;  // in the benchmark's time unit
  double cpu = 0;
};

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter();

  void ReportRuns(const std::vector<Run>& runs) override;

  // By "{function}/{args}", e.g. "BM_FactsToPage/1"; absent when it did not run.
  std::optional<MedianTimes> median(const std::string& name) const;

 private:
  std::map<std::string, MedianTimes> medians_;
};

}  // namespace qv::bench
