/*
 * Turns the inventory search result into display values, keeping a search that did not run (no
 * values) apart from one that found nothing (one value saying so).
 */
#include "report/inventory_rows.h"

#include "util/unicode_text.h"

namespace qv {

std::vector<std::string> inventory_row_values(const ProxySettings& proxy) {
  std::vector<std::string> values;
  if (!proxy.inventory_searched) return values;
  if (proxy.inventory.empty()) {
    values.emplace_back("none found");
    return values;
  }
  values.reserve(proxy.inventory.size());
  for (const InventoryHit& hit : proxy.inventory)
    values.push_back(join(std::vector<std::string_view>{hit.source, hit.name, hit.location}, " \u00b7 "));
  return values;
}

}  // namespace qv
