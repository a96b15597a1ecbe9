// The real Windows query layer under Wine. The checks of known interfaces
// run in the lab's "veth" scenario, which names them in LAB_VETH_*; in any
// other namespace they are skipped and the rest still runs.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "facts/collector_stages.h"
#include "facts/os_identity.h"
#include "util/ip_address.h"
#include "util/unicode_text.h"
#include "win/adapters.h"
#include "win/pnp_devices.h"
#include "win/processes.h"
#include "win/registry.h"
#include "win/route_table.h"
#include "win/services.h"
#include "win/system.h"
#include "win/win_text.h"

namespace qv {
namespace {

// The lab scenario's interface, when the test runs inside it.
struct Veth {
  // lab_veth() rewrites the variable's text into this spelling, because find_by_mac() compares it
  // with Adapter::mac character by character.
  std::string mac;  // "02-51-56-00-00-10"
  // Compared as text with what the query layer returns, so the environment must spell the
  // addresses exactly as that layer prints them.
  std::string address4, gateway4, address6, gateway6;
  std::string dns1, dns2;  // the resolver list names dns1, dns2, dns1
  std::uint8_t prefix4 = 0, prefix6 = 0;
  std::uint32_t mtu = 0;
};

// LAB_VETH_MAC alone decides whether the test counts as inside the lab: unset or empty gives
// nullopt and the callers skip. Other variables that are unset become "" or 0, which then shows up
// as a failed comparison, not as a skip.
std::optional<Veth> lab_veth() {
  const std::optional<std::string> mac = env_var("LAB_VETH_MAC");
  if (!mac || mac->empty()) return std::nullopt;
  Veth v;
  v.mac = *mac;
  // "02:51:56:00:00:0a" becomes "02-51-56-00-00-0a" here and "02-51-56-00-00-0A" after the next
  // loop.
  std::replace(v.mac.begin(), v.mac.end(), ':', '-');
  // The detour through unsigned char is needed because toupper is undefined for negative char
  // values other than EOF.
  for (char& c : v.mac) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  v.address4 = env_var("LAB_VETH_ADDR4").value_or("");
  v.gateway4 = env_var("LAB_VETH_GW4").value_or("");
  v.address6 = env_var("LAB_VETH_ADDR6").value_or("");
  v.gateway6 = env_var("LAB_VETH_GW6").value_or("");
  v.dns1 = env_var("LAB_VETH_DNS1").value_or("");
  v.dns2 = env_var("LAB_VETH_DNS2").value_or("");
  // The default covers only an unset variable. Text that does not begin with a number makes
  // std::stoi throw, which fails the calling test.
  v.prefix4 = static_cast<std::uint8_t>(std::stoi(env_var("LAB_VETH_PREFIX4").value_or("0")));
  v.prefix6 = static_cast<std::uint8_t>(std::stoi(env_var("LAB_VETH_PREFIX6").value_or("0")));
  v.mtu = static_cast<std::uint32_t>(std::stoul(env_var("LAB_VETH_MTU").value_or("0")));
  return v;
}

// Returns the first match as a pointer into the caller's vector, so the vector must outlive it and
// must not be changed meanwhile. Callers therefore keep the list in a named variable and do not
// pass the result of list_adapters() directly. The loopback interface has an empty mac, but
// lab_veth() never hands out an empty one to search for.
const Adapter* find_by_mac(const std::vector<Adapter>& adapters, const std::string& mac) {
  for (const Adapter& a : adapters)
    if (a.mac == mac) return &a;
  return nullptr;
}

// Linear search with ==. For the address lists the item is a (text, prefix length) pair and both
// halves must match, so the right address with the wrong prefix length is not found.
template <typename List, typename Item>
bool has(const List& list, const Item& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Used for failure messages, which is why it prints the whole list: a missing interface can then
// be told from one that is listed with other values. The type and the MTU are not printed.
std::string describe(const std::vector<Adapter>& adapters) {
  std::string out;
  for (const Adapter& a : adapters) {
    out += "[" + a.friendly_name + " mac=" + a.mac + " if=" + std::to_string(a.if_index) +
           " v6if=" + std::to_string(a.ipv6_if_index) + " up=" + std::to_string(a.oper_up) + " v4=";
    // std::to_string makes a number of the prefix length; streaming a std::uint8_t directly would
    // print it as a character.
    for (const auto& [text, len] : a.ipv4_addresses) out += text + "/" + std::to_string(len) + " ";
    out += "v6=";
    for (const auto& [text, len] : a.ipv6_addresses) out += text + "/" + std::to_string(len) + " ";
    out += "gw=" + join(a.gateways, ",") + " dns=" + join(a.dns_servers, ",") + " guid=" + a.guid +
           " metric=" + std::to_string(a.ipv4_metric) + "/" + std::to_string(a.ipv6_metric) + "]\n";
  }
  return out;
}

// One line per route in the list's own order, so that an ordering failure can be read off the
// message.
std::string describe(const std::vector<RouteEntry>& routes) {
  std::string out;
  for (const RouteEntry& r : routes)
    out += std::string(family_label(r.family)) + " " + r.destination + "/" + std::to_string(r.prefix_length) + " via " +
           r.next_hop + " if " + std::to_string(r.if_index) + " metric " + std::to_string(r.metric) + "\n";
  return out;
}

// Decides whether the IPv6 expectations of the route tests apply at all; an empty list gives
// false.
bool has_ipv6_routes(const std::vector<RouteEntry>& routes) {
  return std::any_of(routes.begin(), routes.end(), [](const RouteEntry& r) { return r.family == AddressFamily::IPv6; });
}

// Uses EXPECT because gtest's ASSERT macros can only be used in functions that return void. A bad
// literal is recorded as a failure, and the test goes on with a default address.
IpAddress ip(const std::string& text) {
  const std::optional<IpAddress> parsed = parse_ip_literal(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(IpAddress{});
}

// ---- adapters -------------------------------------------------------------

TEST(Adapters, EveryAddressTextIsCanonicalAndWithoutZone) {
  const std::vector<Adapter> adapters = list_adapters();
  ASSERT_FALSE(adapters.empty()) << "Wine lists at least the loopback interface";
  for (const Adapter& a : adapters) {
    // Gateways, DNS servers and both kinds of interface address are gathered into one list, so
    // that the same text rules are applied to all of them.
    std::vector<std::string> texts = a.gateways;
    texts.insert(texts.end(), a.dns_servers.begin(), a.dns_servers.end());
    for (const auto& [text, len] : a.ipv4_addresses) texts.push_back(text);
    for (const auto& [text, len] : a.ipv6_addresses) texts.push_back(text);
    for (const std::string& text : texts) {
      // A link-local address with its zone, such as "fe80::1%5", would fail here. Texts with a
      // zone would not compare equal to the plain address.
      EXPECT_EQ(text.find('%'), std::string::npos) << text;
      const std::optional<IpAddress> parsed = parse_ip_literal(text);
      ASSERT_TRUE(parsed) << text;
      // The round trip catches a text that parses but is spelled differently from what format_ip()
      // writes. Elsewhere addresses are compared as strings, so one address must have one
      // spelling.
      EXPECT_EQ(format_ip(*parsed), text);
    }
    // adjacent_find sees only neighbouring duplicates, so a copy is sorted first; the adapter's
    // own order stays untouched.
    std::vector<std::string> gateways = a.gateways;
    std::sort(gateways.begin(), gateways.end());
    EXPECT_EQ(std::adjacent_find(gateways.begin(), gateways.end()), gateways.end()) << "gateways repeat";
    if (!a.guid.empty()) {
      // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters. An adapter without a
      // GUID is accepted and skips both checks.
      EXPECT_EQ(a.guid.size(), 38u) << a.guid;
      EXPECT_EQ(a.guid, to_upper_unicode(a.guid));
    }
  }
}

TEST(Adapters, TheLoopbackInterfaceHasNoPhysicalAddress) {
  const std::vector<Adapter> adapters = list_adapters();
  // Found by its address and prefix length, since its name and index may differ between systems.
  const auto loopback = std::find_if(adapters.begin(), adapters.end(), [](const Adapter& a) {
    return has(a.ipv4_addresses, std::make_pair(std::string("127.0.0.1"), std::uint8_t(8)));
  });
  // Must be fatal: the lines below dereference the iterator.
  ASSERT_NE(loopback, adapters.end()) << describe(adapters);
  EXPECT_EQ(loopback->if_type, 24u) << "software loopback";
  EXPECT_EQ(loopback->mac, "");
}

TEST(Adapters, TheLabInterfaceWithItsMacPrefixesAndGateway) {
  const std::optional<Veth> veth = lab_veth();
  // GTEST_SKIP returns from the test, so the optional can be dereferenced from here on.
  if (!veth) GTEST_SKIP() << "not in the veth scenario";
  const std::vector<Adapter> adapters = list_adapters();
  const Adapter* a = find_by_mac(adapters, veth->mac);
  ASSERT_NE(a, nullptr) << describe(adapters);
  EXPECT_TRUE(a->oper_up);
  EXPECT_NE(a->if_index, 0u);
  EXPECT_EQ(a->mtu, veth->mtu);
  EXPECT_EQ(a->if_type, 6u) << "Ethernet";
  EXPECT_TRUE(has(a->ipv4_addresses, std::make_pair(veth->address4, veth->prefix4))) << describe(adapters);
  EXPECT_TRUE(has(a->gateways, veth->gateway4)) << describe(adapters);
  EXPECT_TRUE(has(a->ipv6_addresses, std::make_pair(veth->address6, veth->prefix6))) << describe(adapters);
  // The link-local address derived from the MAC 02-51-56-00-00-10: ff:fe goes into the middle and
  // the 02 bit of the first byte is flipped, giving 00 51 56 ff fe 00 00 10, that is
  // 51:56ff:fe00:10 after fe80::. The literal holds only for that MAC, so the two must change
  // together.
  EXPECT_TRUE(has(a->ipv6_addresses, std::make_pair(std::string("fe80::51:56ff:fe00:10"), std::uint8_t(64))))
      << describe(adapters);
  // Stricter than the general test above: this interface must have a GUID.
  EXPECT_EQ(a->guid.size(), 38u) << a->guid;
  // The system lists the repeated server twice; the adapter keeps it once.
  EXPECT_EQ(a->dns_servers, (std::vector<std::string>{veth->dns1, veth->dns2})) << describe(adapters);

  // The lookup by index has to lead back to the same adapter, so its identity is compared through
  // the MAC and the GUID.
  const std::optional<Adapter> again = query_adapter_by_ifindex(a->if_index);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->mac, veth->mac);
  EXPECT_EQ(again->guid, a->guid);
}

TEST(Adapters, AListLargerThanTheFirstBufferIsComplete) {
  // Neither 16 nor 0 bytes can hold a single adapter record, so both calls below must recover from
  // a buffer that is too small and still return every field. The comparison expects the interfaces
  // to stay unchanged between the calls.
  const std::vector<Adapter> whole = list_adapters();
  EXPECT_EQ(list_adapters_with_first_buffer(16), whole);
  EXPECT_EQ(list_adapters_with_first_buffer(0), whole);
}

TEST(Adapters, AnIndexNoAdapterHasFindsNothing) {
  EXPECT_FALSE(query_adapter_by_ifindex(0x7FFFFFF0u));
}

// ---- routes ---------------------------------------------------------------

TEST(Routes, IPv4RowsComeFirstThenIPv6Rows) {
  const std::vector<RouteEntry> routes = list_routes();
  // Latches at the first IPv6 row. The order v4, v4, v6 passes, while v4, v6, v4 fails at its
  // third row.
  bool seen_v6 = false;
  for (const RouteEntry& r : routes) {
    ASSERT_TRUE(r.family == AddressFamily::IPv4 || r.family == AddressFamily::IPv6) << describe(routes);
    if (r.family == AddressFamily::IPv6) seen_v6 = true;
    EXPECT_FALSE(seen_v6 && r.family == AddressFamily::IPv4) << describe(routes);
    // An empty destination is tolerated; any other must parse and belong to the same family as its
    // row.
    if (!r.destination.empty()) {
      EXPECT_EQ(ip(r.destination).v6, r.family == AddressFamily::IPv6) << describe(routes);
    }
  }
}

TEST(Routes, TheLabNamespacesRoutes) {
  const std::optional<Veth> veth = lab_veth();
  if (!veth) GTEST_SKIP() << "not in the veth scenario";
  const Adapter* a = nullptr;
  const std::vector<Adapter> adapters = list_adapters();
  a = find_by_mac(adapters, veth->mac);
  ASSERT_NE(a, nullptr);
  const std::vector<RouteEntry> routes = list_routes();
  // Matches destination, prefix length and family together and returns a pointer into routes, or
  // null. The results are asserted before they are dereferenced.
  auto find = [&](const std::string& destination, std::uint8_t prefix, AddressFamily family) -> const RouteEntry* {
    for (const RouteEntry& r : routes)
      if (r.destination == destination && r.prefix_length == prefix && r.family == family) return &r;
    return nullptr;
  };
  const RouteEntry* default4 = find("0.0.0.0", 0, AddressFamily::IPv4);
  ASSERT_NE(default4, nullptr) << describe(routes);
  EXPECT_EQ(default4->next_hop, veth->gateway4);
  EXPECT_EQ(default4->if_index, a->if_index);
  EXPECT_TRUE(is_default_route(*default4, AddressFamily::IPv4));
  // The subnet is fixed here and only its prefix length comes from the environment, so the lab's
  // LAB_VETH_ADDR4 has to lie in 192.168.77.0.
  const RouteEntry* subnet4 = find("192.168.77.0", veth->prefix4, AddressFamily::IPv4);
  ASSERT_NE(subnet4, nullptr) << describe(routes);
  // An unspecified next hop marks an on-link route: the destination is reached without a gateway.
  EXPECT_EQ(subnet4->next_hop, "0.0.0.0");
  // Wine 8 gives an empty IPv6 route table; where it has rows, they are the
  // namespace's.
  if (!has_ipv6_routes(routes)) return;
  const RouteEntry* default6 = find("::", 0, AddressFamily::IPv6);
  ASSERT_NE(default6, nullptr) << describe(routes);
  EXPECT_EQ(default6->next_hop, veth->gateway6);
  // The adapter carries separate IPv4 and IPv6 indexes, and a route row may name the interface by
  // either.
  EXPECT_TRUE(default6->if_index == a->ipv6_if_index || default6->if_index == a->if_index);
  const RouteEntry* subnet6 = find("fd00:77::", veth->prefix6, AddressFamily::IPv6);
  ASSERT_NE(subnet6, nullptr) << describe(routes);
  EXPECT_EQ(subnet6->next_hop, "::");
}

TEST(BestRoute, TowardAnAddressBehindTheDefaultRoute) {
  const std::optional<Veth> veth = lab_veth();
  if (!veth) {
    // Loopback only: nothing leads to a public address.
    EXPECT_FALSE(best_route_for(ip("203.0.113.5")));
    // The skip does not hide the check above: if that expectation failed, the test still counts as
    // failed.
    GTEST_SKIP() << "not in the veth scenario";
  }
  const std::vector<Adapter> adapters = list_adapters();
  const Adapter* a = find_by_mac(adapters, veth->mac);
  ASSERT_NE(a, nullptr);

  const std::optional<BestRoute> v4 = best_route_for(ip("203.0.113.5"));
  ASSERT_TRUE(v4) << describe(list_routes()) << describe(adapters);
  EXPECT_EQ(v4->next_hop, veth->gateway4);
  EXPECT_EQ(v4->source, veth->address4);
  EXPECT_EQ(v4->if_index, a->if_index);
  EXPECT_EQ(v4->family, AddressFamily::IPv4);

  // Inside the lab's own subnet, so the more specific subnet route wins over the default route: no
  // gateway, but the same source address.
  const std::optional<BestRoute> on_link = best_route_for(ip("192.168.77.20"));
  ASSERT_TRUE(on_link);
  EXPECT_EQ(on_link->next_hop, "0.0.0.0");
  EXPECT_EQ(on_link->source, veth->address4);

  // Also a documentation address, outside fd00:77::, so it needs the IPv6 default route.
  const std::optional<BestRoute> v6 = best_route_for(ip("2001:db8::1"));
  // Ties the answer to the route table: without IPv6 rows a best route would be made up, with them
  // it is required.
  if (!has_ipv6_routes(list_routes())) {
    EXPECT_FALSE(v6) << "no IPv6 route, no IPv6 best route";
    return;
  }
  ASSERT_TRUE(v6) << describe(list_routes()) << describe(adapters);
  EXPECT_EQ(v6->next_hop, veth->gateway6);
  EXPECT_EQ(v6->source, veth->address6);
  EXPECT_TRUE(v6->if_index == a->ipv6_if_index || v6->if_index == a->if_index);
  EXPECT_EQ(v6->family, AddressFamily::IPv6);
}

// ---- devices --------------------------------------------------------------

TEST(PnpDevices, EveryListedDeviceHasItsInstanceId) {
  // With no devices the loop body never runs and the test passes; the fixture below supplies
  // devices to check.
  for (const PnpNetDevice& d : list_pnp_net_devices()) EXPECT_FALSE(d.net_cfg_instance_id.empty());
}

// Network-class devices the test registers (Wine has none of its own), each
// removed again at the end.
class NetDevices : public ::testing::Test {
 protected:
  // {4d36e972-e325-11ce-bfc1-08002be10318}
  static constexpr GUID kNetClass = {0x4d36e972, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
  // SetupAPI reports a failed set with INVALID_HANDLE_VALUE, not null, so the same value stands
  // for "not created yet".
  HDEVINFO set = INVALID_HANDLE_VALUE;
  // Each entry refers to an element of the set and is meaningful only together with it.
  std::vector<SP_DEVINFO_DATA> made;
  // Unique to this run, so that nothing a broken earlier run left behind in
  // a kept prefix is counted.
  const std::string prefix = "ROOT\\QVLABNET\\" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount64()) + "-";

  void SetUp() override {
    set = SetupDiCreateDeviceInfoList(&kNetClass, nullptr);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
  }
  // gtest also calls this after a fatal failure in SetUp or in the test, hence the check for a
  // valid set. The devices must be removed before the set they belong to is destroyed.
  void TearDown() override {
    for (SP_DEVINFO_DATA& d : made) SetupDiRemoveDevice(set, &d);
    if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  }

  // A present device with the service property; its driver key (when asked
  // for) holds the given string values and, when given, Characteristics.
  void add(const std::string& name, bool driver_key, const std::vector<std::pair<std::wstring, std::wstring>>& texts,
           std::optional<DWORD> characteristics) {
    SP_DEVINFO_DATA d{};
    // SetupAPI rejects the structure unless its size is filled in before the call.
    d.cbSize = sizeof d;
    const std::vector<wchar_t> id = to_wide_nul(prefix + name);
    // With no flag to generate an id, the given name is used as the full instance id. A fatal
    // failure here or below leaves only add(), not the calling test, which goes on to its next
    // device.
    ASSERT_TRUE(SetupDiCreateDeviceInfoW(set, id.data(), &kNetClass, nullptr, nullptr, 0, &d)) << GetLastError();
    // Recorded before registration, so that TearDown also handles a device whose later steps fail.
    made.push_back(d);
    // Creation only adds the device to this set; registration makes it known to the system, where
    // a separate enumeration can find it.
    ASSERT_TRUE(SetupDiRegisterDeviceInfo(set, &d, 0, nullptr, nullptr, nullptr)) << GetLastError();
    // Widens character by character, which is right only for ASCII names.
    const std::wstring service = L"qvsvc-" + std::wstring(name.begin(), name.end());
    ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyW(set, &d, SPDRP_SERVICE, reinterpret_cast<const BYTE*>(service.c_str()),
                                                  DWORD((service.size() + 1) * sizeof(wchar_t))))
        << GetLastError();
    // Leaves a registered device that has a service but no driver key, the "nokey" case.
    if (!driver_key) return;
    // This too returns INVALID_HANDLE_VALUE on failure, although the type is HKEY.
    HKEY key = SetupDiCreateDevRegKeyW(set, &d, DICS_FLAG_GLOBAL, 0, DIREG_DRV, nullptr, nullptr);
    ASSERT_NE(key, INVALID_HANDLE_VALUE) << GetLastError();
    // The terminator is written as well, so an empty text still creates a value, of 2 bytes. That
    // is what sets "emptyid" apart from "noid".
    for (const auto& [value, text] : texts)
      RegSetValueExW(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     DWORD((text.size() + 1) * sizeof(wchar_t)));
    // nullopt leaves the value out altogether, which is not the same as writing 0.
    if (characteristics)
      RegSetValueExW(key, L"Characteristics", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*characteristics), 4);
    RegCloseKey(key);
  }

  // Keeps only this run's devices. Both sides are upper-cased because the system may return an
  // instance id in another case than it was given.
  std::vector<PnpNetDevice> ours() const {
    std::vector<PnpNetDevice> out;
    for (const PnpNetDevice& d : list_pnp_net_devices())
      if (to_upper_unicode(d.instance_id).starts_with(to_upper_unicode(prefix))) out.push_back(d);
    return out;
  }
};

TEST_F(NetDevices, DriverKeysWithoutAnInstanceIdAreLeftOutAndTheRestRead) {
  // Lower case lets the two layers be told apart: the device listing must return the text as
  // stored, the collector must key it in upper case.
  const std::wstring guid_lower = L"{8e4c1a2b-0000-4000-8000-00000000000a}";
  add("full", true,
      {{L"NetCfgInstanceId", guid_lower},
       {L"ProviderName", L"Quorvel Lab"},
       {L"InfPath", L"oem7.inf"},
       {L"DriverVersion", L"1.2.3.4"}},
      0x4);
  add("nochar", true, {{L"NetCfgInstanceId", L"{8E4C1A2B-0000-4000-8000-00000000000B}"}}, std::nullopt);
  // The next three devices lack a usable id in different ways: no value, an empty value and no
  // driver key. All three must be left out, so two of the five remain.
  add("noid", true, {{L"ProviderName", L"no id"}}, 0x1);
  add("emptyid", true, {{L"NetCfgInstanceId", L""}}, 0x1);
  add("nokey", false, {}, std::nullopt);

  const std::vector<PnpNetDevice> devices = ours();
  // Fatal, because both elements are indexed below.
  ASSERT_EQ(devices.size(), 2u);
  // The enumeration order is not assumed; the service name tells which device is which.
  const PnpNetDevice& full = devices[0].service == "qvsvc-full" ? devices[0] : devices[1];
  const PnpNetDevice& nochar = devices[0].service == "qvsvc-full" ? devices[1] : devices[0];
  EXPECT_EQ(full.net_cfg_instance_id, "{8e4c1a2b-0000-4000-8000-00000000000a}");
  EXPECT_EQ(to_upper_unicode(full.instance_id), to_upper_unicode(prefix + "full"));
  EXPECT_EQ(full.service, "qvsvc-full");
  EXPECT_EQ(full.provider, "Quorvel Lab");
  EXPECT_EQ(full.inf_path, "oem7.inf");
  EXPECT_EQ(full.driver_version, "1.2.3.4");
  EXPECT_EQ(full.characteristics, 0x4u);
  EXPECT_EQ(nochar.service, "qvsvc-nochar");
  EXPECT_EQ(nochar.provider, "");
  // A missing Characteristics value reads as 0, and a missing ProviderName as an empty text.
  EXPECT_EQ(nochar.characteristics, 0u);

  // The collector keys them by the upper-cased id, as the adapters' GUID texts read.
  Facts facts;
  collect_adapters_devices_routes(facts);
  ASSERT_TRUE(facts.pnp_devices.contains("{8E4C1A2B-0000-4000-8000-00000000000A}"));
  EXPECT_EQ(facts.pnp_devices.at("{8E4C1A2B-0000-4000-8000-00000000000A}").provider, "Quorvel Lab");
  EXPECT_TRUE(facts.pnp_devices.contains("{8E4C1A2B-0000-4000-8000-00000000000B}"));
}

TEST(Stage1, FillsAdaptersAndRoutesFromTheSystem) {
  Facts facts;
  collect_adapters_devices_routes(facts);
  EXPECT_FALSE(facts.adapters.empty());
  // Outside the lab only adapters are required, since a namespace with just a loopback interface
  // may have no routes.
  if (lab_veth()) {
    EXPECT_NE(find_by_mac(facts.adapters, lab_veth()->mac), nullptr);
    EXPECT_FALSE(facts.routes.empty());
  }
}

// ---- processes ------------------------------------------------------------

std::wstring helper_path() {
  // The helper is expected in the same directory as this test program.
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  // Keeps the trailing separator: "Z:\out\tests.exe" becomes "Z:\out\". Without a separator npos +
  // 1 wraps to 0 and the bare helper name is left.
  path.resize(path.find_last_of(L"\\/") + 1);
  return path + L"qv_marker_helper.exe";
}

// Owns a started helper process and its two handles; the destructor ends the process, so a test
// that stops at a failed assertion leaves no helper running.
struct Helper {
  PROCESS_INFORMATION info{};
  bool started = false;
  explicit Helper(const std::wstring& command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring application = helper_path();
    // CreateProcessW may write into the command line, so it gets a mutable, terminated copy.
    std::vector<wchar_t> command(command_line.begin(), command_line.end());
    command.push_back(L'\0');
    started = CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info);
    // Waits at most two seconds and ignores the result; the test relies on the event for knowing
    // that the helper runs.
    if (started) WaitForInputIdle(info.hProcess, 2000);
  }
  ~Helper() {
    // Without a start there is no process to end and no handle to close.
    if (!started) return;
    // Termination is only requested here and completes later, so the next line waits for the exit,
    // for up to five seconds.
    TerminateProcess(info.hProcess, 0);
    WaitForSingleObject(info.hProcess, 5000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
};

TEST(Processes, AHelperProcessWithItsPathNameAndCommandLine) {
  const std::wstring path = helper_path();
  // The process id keeps the event names of parallel runs apart.
  const std::string marker = "qv-marker-" + std::to_string(GetCurrentProcessId());
  // The quotes keep a path with spaces in one argument, and the two non-ASCII characters at the
  // end check the conversion of the command line to UTF-8.
  const std::wstring command = L"\"" + path + L"\" --marker " + std::wstring(marker.begin(), marker.end()) +
                               L" \x4E2D\x6587";
  const std::wstring wide_marker(marker.begin(), marker.end());
  // Created before the helper starts, under the name passed to it as the marker, so the event is
  // there when the helper looks for it. Manual reset and initially unset: once signalled it stays
  // so, even if that happens before the wait begins.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, wide_marker.c_str());
  ASSERT_NE(ready, nullptr);
  Helper helper(command);
  ASSERT_TRUE(helper.started) << GetLastError();
  // The helper sets the event once it runs: its image and parameters are
  // then in place.
  EXPECT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  CloseHandle(ready);

  const std::optional<ProcessEntry> entry = query_process_image(helper.info.dwProcessId);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->pid, helper.info.dwProcessId);
  EXPECT_EQ(entry->name, "qv_marker_helper.exe");
  const std::string expected_path = wide_to_string(path.c_str(), path.size());
  // Compared without regard to ASCII case, since the system may report the path in a different
  // case; the command line below must match exactly.
  EXPECT_EQ(to_lower_ascii(entry->image_path), to_lower_ascii(expected_path)) << entry->image_path;
  EXPECT_EQ(entry->command_line, wide_to_string(command.c_str(), command.size()));
  EXPECT_NE(entry->command_line.find(marker), std::string::npos) << entry->command_line;

  // The snapshot supplies the id and the name only. Path and command line must stay empty there,
  // as they come from query_process_image().
  bool in_snapshot = false;
  for (const ProcessEntry& p : snapshot_processes())
    if (p.pid == helper.info.dwProcessId) {
      in_snapshot = true;
      EXPECT_EQ(p.name, "qv_marker_helper.exe");
      EXPECT_EQ(p.image_path, "");
      EXPECT_EQ(p.command_line, "");
    }
  EXPECT_TRUE(in_snapshot);
}

TEST(Processes, AProcessThatCannotBeOpenedIsAbsent) {
  // Process id 0 cannot be opened, and the second id is one no process is expected to have. Both
  // must give an absent entry, not one with empty fields.
  EXPECT_FALSE(query_process_image(0));
  EXPECT_FALSE(query_process_image(0xFFFFFFF0u));
}

TEST(Processes, ThisProcessReadsItsOwnCommandLine) {
  const std::optional<ProcessEntry> self = query_process_image(GetCurrentProcessId());
  ASSERT_TRUE(self);
  // Ties the test to the name of its own executable; renaming the build target breaks this line.
  EXPECT_EQ(self->name, "win_layer_tests.exe");
  const wchar_t* command = GetCommandLineW();
  EXPECT_EQ(self->command_line, wide_ptr_to_string(command));
}

// ---- services -------------------------------------------------------------

TEST(Services, RunningServicesWithTheirBinaryPaths) {
  const std::vector<ServiceEntry> services = list_running_services(kServiceTypeServices);
  ASSERT_FALSE(services.empty()) << "Wine runs a few services of its own";
  // A single service without a path is accepted, but if none had one, the reading of the paths
  // would be broken.
  bool some_path = false;
  for (const ServiceEntry& s : services) {
    EXPECT_FALSE(s.name.empty());
    EXPECT_EQ(s.state, "Running");
    some_path = some_path || !s.binary_path.empty();
  }
  EXPECT_TRUE(some_path);
}

// The service manager's own list of every entry of the type, all states, in
// its order: (name, running).
std::vector<std::pair<std::string, bool>> all_services(DWORD type) {
  std::vector<std::pair<std::string, bool>> out;
  // A manager that cannot be opened gives an empty list, which the caller notices because it
  // expects at least one stopped entry.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
  if (!manager) return out;
  // 131072 elements of 8 bytes make 1 MiB. The 64-bit element type gives the alignment the service
  // records need.
  std::vector<std::uint64_t> buffer(1 << 17);
  DWORD needed = 0, returned = 0, resume = 0;
  // A single call without a loop for more data: if the entries did not fit, the call would fail
  // and the list stay empty.
  if (EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, type, SERVICE_STATE_ALL,
                            reinterpret_cast<BYTE*>(buffer.data()), DWORD(buffer.size() * 8), &needed, &returned,
                            &resume, nullptr)) {
    // The name pointers lead into the same buffer, so the names are copied into strings before it
    // is released.
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i)
      out.emplace_back(wide_ptr_to_string(entries[i].lpServiceName),
                       entries[i].ServiceStatusProcess.dwCurrentState == SERVICE_RUNNING);
  }
  CloseServiceHandle(manager);
  return out;
}

TEST(Services, OnlyRunningEntriesAreListedInTheManagersOrder) {
  for (std::uint32_t type : {kServiceTypeServices, kServiceTypeDrivers}) {
    const auto all = all_services(type);
    std::vector<std::string> running;
    std::size_t stopped = 0;
    for (const auto& [name, is_running] : all) {
      // Entries that are paused, starting or stopping count as stopped here, because
      // all_services() marks only SERVICE_RUNNING.
      if (is_running)
        running.push_back(name);
      else
        ++stopped;
    }
    EXPECT_GT(stopped, 0u) << type << ": Wine installs services it does not start";
    std::vector<std::string> listed;
    for (const ServiceEntry& s : list_running_services(type)) listed.push_back(s.name);
    // Comparing the vectors checks the order as well as the names. A service that starts or stops
    // between the two queries would show up as a difference.
    EXPECT_EQ(listed, running) << type;
  }
}

// Joins name and binary path, so that one comparison of lists covers both and their order.
std::vector<std::string> names_of(const std::vector<ServiceEntry>& services) {
  std::vector<std::string> out;
  for (const ServiceEntry& s : services) out.push_back(s.name + " | " + s.binary_path);
  return out;
}

TEST(Services, AListLargerThanTheBufferIsFetchedWhole) {
  for (std::uint32_t type : {kServiceTypeServices, kServiceTypeDrivers}) {
    const std::vector<std::string> whole = names_of(list_running_services(type));
    // One entry at a time, and a buffer too small for any entry at all.
    EXPECT_EQ(names_of(list_running_services_with_buffer(type, 600)), whole) << type;
    EXPECT_EQ(names_of(list_running_services_with_buffer(type, 8)), whole) << type;
  }
}

// One enumeration of both kinds splits into exactly the two lists that the
// kinds give one at a time, binary paths included.
TEST(Services, DriversAndServicesFromOneEnumerationAreTheTwoLists) {
  const RunningServices both = list_running_drivers_and_services();
  EXPECT_FALSE(both.drivers.empty()) << "Wine runs a few drivers of its own";
  // Compared with the separate queries, so an entry that is lost, doubled or put into the wrong
  // list shows up.
  EXPECT_EQ(names_of(both.drivers), names_of(list_running_services(kServiceTypeDrivers)));
  EXPECT_EQ(names_of(both.services), names_of(list_running_services(kServiceTypeServices)));
}

// ---- registry -------------------------------------------------------------

class Registry : public ::testing::Test {
 protected:
  // The process id gives each run its own key, and TearDown deletes just that key.
  std::string path = "Software\\QuorvelTest\\run-" + std::to_string(GetCurrentProcessId());
  HKEY key = nullptr;

  void SetUp() override {
    const std::vector<wchar_t> wide = to_wide_nul(path);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide.data(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
  }
  // Runs after failures too, so the handle may still be null. Deleting the whole tree is needed
  // because a plain delete refuses a key that has subkeys.
  void TearDown() override {
    if (key) RegCloseKey(key);
    const std::vector<wchar_t> wide = to_wide_nul(path);
    RegDeleteTreeW(HKEY_CURRENT_USER, wide.data());
  }

  // The size is in bytes and the data is stored as given, so tests can write values with odd sizes
  // or terminators.
  void set(const std::wstring& name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
  // Adds no terminator: the callers include the ones they want in the string, by giving its length
  // explicitly.
  void set_units(const std::wstring& name, DWORD type, const std::wstring& units) {
    set(name, type, units.data(), static_cast<DWORD>(units.size() * sizeof(wchar_t)));
  }
  void subkey(const wchar_t* name) {
    HKEY child = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr), ERROR_SUCCESS);
    RegCloseKey(child);
  }
};

TEST_F(Registry, ValuesTheTestWroteReadBack) {
  const DWORD one = 1;
  const std::uint64_t qword = 7;
  set(L"dword", REG_DWORD, &one, 4);
  // Two units, 4 bytes: the same size as a DWORD, which the check for 49 below depends on.
  set_units(L"sz1", REG_SZ, std::wstring(L"1", 2));             // "1" and its terminator
  set(L"qword", REG_QWORD, &qword, 8);
  set_units(L"empty", REG_SZ, std::wstring(1, L'\0'));
  set(L"zero", REG_SZ, nullptr, 0);
  // Five units: three letters and two terminators, both of which must be gone when it is read
  // back.
  set_units(L"two", REG_SZ, std::wstring(L"Pro\0\0", 5));
  // The units are a, NUL, b, NUL, NUL. The trailing ones are dropped, but the NUL between the
  // strings must survive.
  set_units(L"multi", REG_MULTI_SZ, std::wstring(L"a\0b\0\0", 5));
  set_units(L"expand", REG_EXPAND_SZ, std::wstring(L"%SystemRoot%\\x\0", 15));
  set_units(L"\x540D", REG_SZ, std::wstring(L"\x503C\0", 2));

  // Opened through the layer under test, while the fixture's own handle stays open for writing.
  const std::optional<RegKey> k = reg_open_key(RegRoot::CurrentUser, path);
  ASSERT_TRUE(k);
  EXPECT_EQ(reg_read_dword(*k, "dword"), 1u);
  // A number read as text comes back in decimal.
  EXPECT_EQ(reg_read_string(*k, "dword"), "1");
  // The stored bytes are 31 00 00 00, which read as a little-endian DWORD are 0x31, or 49. The
  // REG_SZ type does not stop the read.
  EXPECT_EQ(reg_read_dword(*k, "sz1"), 49u);
  EXPECT_EQ(reg_read_string(*k, "sz1"), "1");
  // Eight bytes are refused, not cut down to the lower four, which would give 7.
  EXPECT_EQ(reg_read_dword(*k, "qword"), std::nullopt);
  EXPECT_EQ(reg_read_string(*k, "empty"), "");
  // A value without data reads as an empty text, while a missing one gives nullopt further down.
  EXPECT_EQ(reg_read_string(*k, "zero"), "");
  EXPECT_EQ(reg_read_string(*k, "two"), "Pro");
  EXPECT_EQ(reg_read_string(*k, "multi"), std::string("a\0b", 3));
  // The variable reference is returned as stored, without expansion.
  EXPECT_EQ(reg_read_string(*k, "expand"), "%SystemRoot%\\x");
  // The UTF-8 bytes of U+540D and U+503C, so both the name and the text pass through the
  // conversion.
  EXPECT_EQ(reg_read_string(*k, "\xE5\x90\x8D"), "\xE5\x80\xBC");
  EXPECT_EQ(reg_read_string(*k, "missing"), std::nullopt);
  EXPECT_EQ(reg_read_dword(*k, "missing"), std::nullopt);
  reg_close_key(*k);

  EXPECT_FALSE(reg_open_key(RegRoot::CurrentUser, path + "\\missing"));
}

TEST_F(Registry, SubkeysAndValueTextsInEnumerationOrder) {
  subkey(L"beta");
  subkey(L"alpha");
  const DWORD number = 22631;
  set_units(L"First", REG_SZ, std::wstring(L"C:\\Tools\\clash.exe -d x\0", 24));
  set(L"Number", REG_DWORD, &number, 4);
  set(L"Nothing", REG_SZ, nullptr, 0);
  // A name past the enumeration's name buffer hides only itself.
  set_units(std::wstring(1100, L'n'), REG_SZ, std::wstring(L"long\0", 5));
  // Written after the overlong name, to show that the enumeration goes on past an entry it cannot
  // return.
  set_units(L"Last", REG_SZ, std::wstring(L"end\0", 4));

  const std::optional<RegKey> k = reg_open_key(RegRoot::CurrentUser, path);
  ASSERT_TRUE(k);
  std::vector<std::string> names = reg_enum_subkey_names(*k);
  // Sorted before comparing, so the test does not depend on the order in which the registry
  // returns the subkeys.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));

  // The expected list lacks the name of 1100 characters, shows the DWORD in decimal and keeps the
  // value without data as an empty text.
  std::vector<std::pair<std::string, std::string>> values = reg_enum_value_texts(*k);
  std::sort(values.begin(), values.end());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"First", "C:\\Tools\\clash.exe -d x"}, {"Last", "end"}, {"Nothing", ""}, {"Number", "22631"}};
  EXPECT_EQ(values, expected);
  reg_close_key(*k);
}

// ---- host identity --------------------------------------------------------

std::string from_hex(const std::string& hex) {
  // Turns two digits into one byte: "E5908D" becomes the three bytes E5 90 8D. A single digit left
  // over at the end is ignored.
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(HostIdentity, StageZeroFromThisPrefix) {
  Facts facts;
  collect_identity(facts);
  // The fallback to "localhost" must be the same as the collector's.
  EXPECT_EQ(facts.host_name, env_var("COMPUTERNAME").value_or("localhost"));
  ASSERT_EQ(facts.generated_at.size(), 19u) << facts.generated_at;
  // The lab test names the expected text as hexadecimal UTF-8 bytes, which
  // survive any locale of the Unix environment.
  if (const std::optional<std::string> expected = env_var("QV_EXPECT_OS_NAME_HEX")) {
    EXPECT_EQ(facts.os_name, from_hex(*expected));
    // With an expected text given from outside, the comparison with the registry is not needed.
    return;
  }
  // Otherwise Wine's own values, read the same way.
  const std::optional<RegKey> k = reg_open_key(RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  ASSERT_TRUE(k);
  // A missing value stays nullopt and is passed on as such, so compose_os_name() deals with it as
  // it does for the collector.
  const OsVersionValues values{reg_read_string(*k, "ProductName"), reg_read_string(*k, "EditionID"),
                               reg_read_string(*k, "CurrentBuildNumber")};
  reg_close_key(*k);
  // Both sides use the same composing function, so this branch checks that the collector passes it
  // the right registry values and language, not the wording it produces.
  EXPECT_EQ(facts.os_name, compose_os_name(values, user_default_ui_language()));
  EXPECT_FALSE(facts.os_name.empty());
}

}  // namespace
}  // namespace qv
