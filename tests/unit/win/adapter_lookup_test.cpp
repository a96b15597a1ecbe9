/*
 * Pins how an adapter is picked from a list by interface index, and how an interface type number
 * becomes a display name. The lists are built in memory, by named() or field by field, so no
 * result depends on the machine's own adapters. Both lookups return a pointer that is null when
 * nothing matches, so each successful case asserts on it before reading the name.
 */
#include "win/adapter_lookup.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

Adapter named(const char* name, std::uint32_t if_index, std::uint32_t ipv6_if_index) {
  Adapter a;
  a.friendly_name = name;
  a.if_index = if_index;
  a.ipv6_if_index = ipv6_if_index;
  return a;
}

TEST(AdapterLookup, ByInterfaceIndexThenAnIPv6OnlyAdapterByItsIPv6Index) {
  // Index 12 is in the list twice: "other" has it as IPv6 index but also has IPv4 index 3, so it
  // is passed over for "v6 later", whose IPv4 index is 0.
  const std::vector<Adapter> adapters = {
      named("eth", 5, 5),      named("v6 only", 0, 8), named("eth again", 5, 5),
      named("other", 3, 12),   named("v6 later", 0, 12),
  };
  struct Case {
    std::uint32_t index;
    const char* expected;  // nullptr: absent
  } cases[] = {
      {5, "eth"},           // the first of two with that index
      {8, "v6 only"},       // no IPv4 index, found by the IPv6 one
      {12, "v6 later"},     // only adapters without IPv4 are found by it
      {3, "other"},
      {0, "v6 only"},       // index 0 is the first adapter reporting 0
      {99, nullptr},
  };
  for (const Case& c : cases) {
    const Adapter* found = find_adapter_for_interface(adapters, c.index);
    if (!c.expected) {
      EXPECT_EQ(found, nullptr) << c.index;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.index;
    EXPECT_EQ(found->friendly_name, c.expected) << c.index;
  }
}

TEST(AdapterLookup, AnExactIndexWinsOverAnIPv6IndexEarlierInTheList) {
  // One pass accepting either index would stop at "v6 only"; the IPv4 index has to be tried over
  // the whole list first.
  const std::vector<Adapter> adapters = {named("v6 only", 0, 4), named("eth", 4, 4)};
  ASSERT_NE(find_adapter_for_interface(adapters, 4), nullptr);
  EXPECT_EQ(find_adapter_for_interface(adapters, 4)->friendly_name, "eth");
  EXPECT_EQ(find_adapter_for_interface({}, 0), nullptr);
}

TEST(AdapterLookup, PlainLookupFindsTheFirstAdapterWithTheIndexOnly) {
  std::vector<Adapter> adapters(3);
  adapters[0].if_index = 0;
  adapters[0].friendly_name = "no IPv4";
  adapters[1].if_index = 7;
  adapters[1].friendly_name = "first 7";
  adapters[2].if_index = 7;
  adapters[2].friendly_name = "second 7";
  ASSERT_NE(find_adapter_by_ifindex(adapters, 7), nullptr);
  EXPECT_EQ(find_adapter_by_ifindex(adapters, 7)->friendly_name, "first 7");
  ASSERT_NE(find_adapter_by_ifindex(adapters, 0), nullptr);
  EXPECT_EQ(find_adapter_by_ifindex(adapters, 0)->friendly_name, "no IPv4");
  EXPECT_EQ(find_adapter_by_ifindex(adapters, 9), nullptr);
  // The copy leaves out the adapter with index 0, so 0 is now as absent as 9.
  EXPECT_EQ(find_adapter_by_ifindex(std::vector<Adapter>(adapters.begin() + 1, adapters.end()), 0), nullptr);
}

TEST(MediaTypeName, NamesKnownInterfaceTypes) {
  struct Case {
    std::uint32_t if_type;
    const char* name;
  };
  // A type without a name of its own falls back to "IfType " and its decimal number.
  const Case cases[] = {{6, "802.3"}, {71, "Native 802.11"}, {24, "Loopback"}, {23, "IP"},
                        {131, "IP"},  {243, "IfType 243"},   {0, "IfType 0"}};
  for (const Case& c : cases) {
    Adapter adapter;
    adapter.if_type = c.if_type;
    EXPECT_EQ(media_type_name(adapter), c.name);
  }
}

}  // namespace
}  // namespace qv
