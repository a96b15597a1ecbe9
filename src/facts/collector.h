// The collector: runs the collection stages in order into one Facts record.
#pragma once

#include "facts/facts.h"

namespace qv {

// Runs the collection stages and returns the record.
Facts collect_facts();

}  // namespace qv
