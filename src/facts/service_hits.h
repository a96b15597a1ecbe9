// Running drivers and services whose identity names a TUN, VPN,
// packet-redirect or proxy product.
#pragma once

#include <string>
#include <vector>

#include "win/services.h"

namespace qv {

// "{name} {display name} {binary path}" matches the product pattern
// (letter case ignored; no generic words such as "proxy" or "vpn").
bool service_names_network_product(const ServiceEntry& service);

// The entries that do, in list order.
std::vector<ServiceEntry> network_product_hits(const std::vector<ServiceEntry>& services);

}  // namespace qv
