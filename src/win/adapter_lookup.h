// Finding one adapter of a list by interface index.
#pragma once

#include <cstdint>
#include <vector>

#include "win/adapters.h"

namespace qv {

// The first adapter whose if_index is the index; failing that, the first
// adapter without IPv4 (if_index 0) whose IPv6 interface index is the index.
// Null when none is.
const Adapter* find_adapter_for_interface(const std::vector<Adapter>& adapters, std::uint32_t if_index);

}  // namespace qv
