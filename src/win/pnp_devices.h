// Present network-class devices with their driver keys.
#pragma once

#include <vector>

#include "win/table_records.h"

namespace qv {

// Devices in enumeration order; a device without a driver key or without a
// NetCfgInstanceId is left out.
std::vector<PnpNetDevice> list_pnp_net_devices();

}  // namespace qv
