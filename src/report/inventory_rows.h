// The software inventory's rows at the end of the report's WinINET section.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "facts/proxy_settings.h"

namespace qv {

inline constexpr std::string_view kInventoryRowKey = "Inventory";

// The values of the "Inventory" rows, as plain text (the key/value block
// escapes them): one per hit, "{source} · {name} · {location}", in the
// order found; "none found" alone when the search found nothing; no row
// when the search did not run.
std::vector<std::string> inventory_row_values(const ProxySettings& proxy);

}  // namespace qv
