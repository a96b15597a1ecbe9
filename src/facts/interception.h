// The host's interception verdict.
#pragma once

#include <string>
#include <vector>

namespace qv {

struct InterceptionVerdict {
  double score = 0;
  std::string level = "NONE";  // "VISIBLE-TUNNEL", "LIKELY", "POSSIBLE", "NONE"
  double confidence = 0.2;
  std::vector<std::string> reasons;
};

struct Facts;

// Collector stage 9: protocol listeners, the two pid lists and the verdict.
void compute_interception(Facts& facts);

}  // namespace qv
