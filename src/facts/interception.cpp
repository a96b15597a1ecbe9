#include "facts/interception.h"

#include "facts/facts.h"

namespace qv {

// Not scored yet: the verdict keeps its initial "NONE" / 0.2.
void compute_interception(Facts& facts) { (void)facts; }

}  // namespace qv
