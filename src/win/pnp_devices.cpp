#include "win/pnp_devices.h"

namespace qv {

std::vector<PnpNetDevice> list_pnp_net_devices() { return {}; }

}  // namespace qv
