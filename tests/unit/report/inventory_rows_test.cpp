// The "Inventory" rows of the report's WinINET section.
#include "report/inventory_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(InventoryRows, OneRowPerHitNoneFoundOrNoRowWhenTheSearchDidNotRun) {
  ProxySettings proxy;
  proxy.inventory = {{"installdir", "Clash Verge", "C:\\Program Files\\Clash Verge"}};
  // The list already holds a hit, so it is the search flag, still at its default, that suppresses
  // the row.
  EXPECT_TRUE(inventory_row_values(proxy).empty()) << "no search, no row";

  proxy.inventory_searched = true;
  // Each hit gives one text, in list order, with its three fields joined by middle dots.
  proxy.inventory = {{"uninstall", "Clash <Verge> & co", "C:\\Program Files\\Clash Verge"},
                     {"config:7890", "clash_win", "C:\\Users\\lab\\AppData\\Roaming\\clash_win\\config.yaml"}};
  // Plain text: the key/value block escapes it, once.
  EXPECT_EQ(inventory_row_values(proxy),
            (std::vector<std::string>{
                "uninstall \u00b7 Clash <Verge> & co \u00b7 C:\\Program Files\\Clash Verge",
                "config:7890 \u00b7 clash_win \u00b7 C:\\Users\\lab\\AppData\\Roaming\\clash_win\\config.yaml"}));

  // The flag stays set from above, so the empty list now means a search without hits and gives one
  // row, unlike the empty result at the start.
  proxy.inventory.clear();
  EXPECT_EQ(inventory_row_values(proxy), std::vector<std::string>{"none found"});
}

}  // namespace
}  // namespace qv
