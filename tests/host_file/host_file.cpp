/*
 * Fills a fake::WinState from a JSON description of a host: network tables, processes, services,
 * registry, sockets, files and environment. load_host_file reads the bytes and hands them to
 * load_host_text, which parses them and passes the root object to read_host; that takes the
 * sections in a fixed order and calls the reader for their rows. Readers answer true or false, and
 * the shared Reader carries the text of the first fault together with the path of the field it
 * concerns. State is written while sections are being read, so a load that fails leaves it partly
 * filled.
 */
#include "tests/host_file/host_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/ip_address.h"
#include "util/unicode_text.h"
#include "win/registry_values.h"
#include "win/services.h"
#include "win/win_decode.h"

namespace qv::host_file {

namespace {

// Objects keep the file's order: registry values are enumerated in it.
using Json = nlohmann::ordered_json;

constexpr std::uint64_t kU8 = std::numeric_limits<std::uint8_t>::max();
constexpr std::uint64_t kU16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

// The first fault of a load; every reader returns false once it is set.
struct Reader {
  // Empty means that nothing has failed yet; load_host_text returns this text as it stands when
  // read_host fails.
  std::string error;

  // Returns false so that a reader can report and leave in one statement. The innermost reader
  // knows the exact path and speaks first; a later call from further out cannot overwrite its
  // message.
  bool fail(const std::string& path, std::string_view what) {
    if (error.empty()) error = "field " + path + ": " + std::string(what);
    return false;
  }
};

// The root has an empty path, so its members read "adapters" and not ".adapters"; deeper ones
// build up as in "adapters[0].mtu".
std::string member_path(const std::string& path, std::string_view name) {
  return path.empty() ? std::string(name) : path + "." + std::string(name);
}

std::string index_path(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

std::string key_path(const std::string& path, std::string_view key) {
  return path + "[\"" + std::string(key) + "\"]";
}

// Words for the second half of a fault message. Numbers show their value because the fault is
// often one of range; texts are not shown here, so readers that refuse the content of a text build
// their own message with it.
std::string found_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "true or false";
    case Json::value_t::string: return "a text";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer: return "the number " + value.dump();
    case Json::value_t::number_float: return "the number " + value.dump();
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return "another kind of value";
  }
}

bool wrong(Reader& r, const std::string& path, std::string_view expected, const Json& value) {
  return r.fail(path, "expected " + std::string(expected) + ", found " + found_text(value));
}

// An object whose every name is one of `known`.
bool check_object(Reader& r, const Json& value, const std::string& path, std::initializer_list<std::string_view> known) {
  if (!value.is_object()) return wrong(r, path.empty() ? "(the whole file)" : path, "an object", value);
  for (const auto& [name, item] : value.items()) {
    (void)item;
    // A misspelt optional field would otherwise look absent and its default would quietly stand. A
    // new field must therefore be added to the caller's list as well as to its reads.
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      // Set directly because this message does not have the "field PATH: ..." form that fail
      // builds; the test for an empty error keeps the first fault here too.
      if (r.error.empty()) r.error = "unknown field " + member_path(path, name);
      return false;
    }
  }
  return true;
}

// The pointer leads into `object` and is good only while that value lives unchanged. Null means
// the name is absent; a member whose JSON value is null still gives a pointer.
const Json* member(const Json& object, std::string_view name) {
  const auto it = object.find(std::string(name));
  return it == object.end() ? nullptr : &*it;
}

// Checks presence only; the type is left to the reader that follows. Indexing a const Json with a
// name it lacks is undefined, so read_route and registry_data call this before they use
// value["..."].
bool required(Reader& r, const Json& object, const std::string& path, std::string_view name) {
  if (member(object, name)) return true;
  return r.fail(member_path(path, name), "missing (it has no default)");
}

bool text_value(Reader& r, const Json& value, const std::string& path, std::string& out) {
  if (!value.is_string()) return wrong(r, path, "a text", value);
  out = value.get<std::string>();
  return true;
}

// `max` is itself allowed. `out` is written before the range test, so after a failure it may hold
// a number that is too large and must not be used.
bool whole_value(Reader& r, const Json& value, const std::string& path, std::uint64_t max, std::uint64_t& out) {
  const std::string expected = "a whole number from 0 to " + std::to_string(max);
  // The parser stores whole numbers without a sign as unsigned, so this one test refuses -1, 5.0
  // and numbers beyond 64 bits, which it stores as signed or floating.
  if (!value.is_number_unsigned()) {
    if (value.is_number_integer()) return r.fail(path, "expected " + expected + ", found " + found_text(value));
    return wrong(r, path, expected, value);
  }
  out = value.get<std::uint64_t>();
  if (out > max) return r.fail(path, "expected " + expected + ", found " + found_text(value));
  return true;
}

// The bound comes from the target type, so the cast cannot lose bits: for a 16-bit field 65535
// passes and 65536 is refused with "from 0 to 65535" in the message.
template <typename T>
bool whole_value_as(Reader& r, const Json& value, const std::string& path, T& out) {
  // Read into a local first, so the caller's field keeps its default when the value is refused.
  std::uint64_t number = 0;
  if (!whole_value(r, value, path, std::numeric_limits<T>::max(), number)) return false;
  out = static_cast<T>(number);
  return true;
}

// Optional members keep the caller's default when absent.
bool text_member(Reader& r, const Json& object, const std::string& path, std::string_view name, std::string& out) {
  // Only a missing name counts as absent; an explicit null reaches text_value and is refused.
  const Json* value = member(object, name);
  return !value || text_value(r, *value, member_path(path, name), out);
}

template <typename T>
bool whole_member(Reader& r, const Json& object, const std::string& path, std::string_view name, T& out) {
  const Json* value = member(object, name);
  return !value || whole_value_as(r, *value, member_path(path, name), out);
}

bool bool_member(Reader& r, const Json& object, const std::string& path, std::string_view name, bool& out) {
  const Json* value = member(object, name);
  if (!value) return true;
  // Numbers are not taken for booleans: 0 and 1 fail here, as null does.
  if (!value->is_boolean()) return wrong(r, member_path(path, name), "true or false", *value);
  out = value->get<bool>();
  return true;
}

// A list whose items are read one by one.
template <typename ReadItem>
bool list_value(Reader& r, const Json& value, const std::string& path, ReadItem read_item) {
  if (!value.is_array()) return wrong(r, path, "a list", value);
  // Stops at the first item that is refused. The items before it have already been delivered, so a
  // callback that appends to the state has done so by then.
  for (std::size_t i = 0; i < value.size(); ++i)
    if (!read_item(value[i], index_path(path, i))) return false;
  return true;
}

// An object used as a map: every name is data, every value read alike.
template <typename ReadEntry>
bool map_value(Reader& r, const Json& value, const std::string& path, ReadEntry read_entry) {
  if (!value.is_object()) return wrong(r, path, "an object", value);
  // A callback gets the name twice: bare, to be stored, and inside the path, to be shown in a
  // fault.
  for (const auto& [name, item] : value.items())
    if (!read_entry(name, item, key_path(path, name))) return false;
  return true;
}

// What a field accepts. With Any the literal itself decides, and the caller looks at the result
// when it needs to know which family it got.
enum class Family { Any, V4, V6 };

std::string_view family_word(Family family) {
  return family == Family::V4 ? "an IPv4 address" : family == Family::V6 ? "an IPv6 address" : "an IP address";
}

// An address literal, stored in the canonical text the system's tables use.
bool address_value(Reader& r, const Json& value, const std::string& path, Family family, std::string& out) {
  if (!value.is_string()) return wrong(r, path, family_word(family), value);
  const std::string text = value.get<std::string>();
  const std::optional<IpAddress> address = parse_ip_literal(text);
  // Any skips both family tests. The emptiness test must stay first, since the other two look into
  // the parsed address.
  if (!address || (family == Family::V4 && address->v6) || (family == Family::V6 && !address->v6))
    return r.fail(path, "expected " + std::string(family_word(family)) + ", found \"" + text + "\"");
  out = format_ip(*address);
  return true;
}

bool address_member(Reader& r, const Json& object, const std::string& path, std::string_view name, Family family,
                    std::string& out) {
  const Json* value = member(object, name);
  return !value || address_value(r, *value, member_path(path, name), family, out);
}

// "192.168.1.10/24", "fe80::1/64", "0.0.0.0/0".
bool prefix_value(Reader& r, const Json& value, const std::string& path, Family family, IpAddress& address,
                  std::uint8_t& length) {
  // The example in the message follows the family; Any shows the IPv4 form.
  const std::string expected = std::string(family_word(family)) + " with its prefix length, like \"" +
                               (family == Family::V6 ? "fe80::1/64" : "192.168.1.10/24") + "\"";
  if (!value.is_string()) return wrong(r, path, expected, value);
  const std::string text = value.get<std::string>();
  // Without a slash neither `parsed` nor `bits` is set, and the shared check further down reports
  // it like any other malformed text.
  const std::size_t slash = text.rfind('/');
  std::optional<IpAddress> parsed;
  std::optional<std::uint32_t> bits;
  if (slash != std::string::npos) {
    parsed = parse_ip_literal(std::string_view(text).substr(0, slash));
    const std::string_view digits = std::string_view(text).substr(slash + 1);
    if (!digits.empty() && digits.size() <= 3 && std::all_of(digits.begin(), digits.end(), [](char c) {
          return c >= '0' && c <= '9';
        }))
      bits = static_cast<std::uint32_t>(std::stoul(std::string(digits)));
  }
  // Past Any, the wanted and the parsed family must agree: V4 with an IPv6 literal compares false
  // with true and fails.
  const bool family_ok = parsed && (family == Family::Any || (family == Family::V6) == parsed->v6);
  // family_ok implies that `parsed` is set, so the order of these tests keeps the later
  // dereferences valid. "/33" is refused for IPv4 and accepted for IPv6; "/0" is accepted for
  // both.
  if (!family_ok || !bits || *bits > (parsed->v6 ? 128u : 32u))
    return r.fail(path, "expected " + expected + ", found \"" + text + "\"");
  address = *parsed;
  length = static_cast<std::uint8_t>(*bits);
  return true;
}

bool address_list_member(Reader& r, const Json& object, const std::string& path, std::string_view name,
                         std::vector<std::string>& out) {
  const Json* value = member(object, name);
  if (!value) return true;
  // Both families may be mixed in one list, and their order in the file is kept.
  return list_value(r, *value, member_path(path, name), [&](const Json& item, const std::string& item_path) {
    std::string text;
    if (!address_value(r, item, item_path, Family::Any, text)) return false;
    out.push_back(std::move(text));
    return true;
  });
}

bool prefix_list_member(Reader& r, const Json& object, const std::string& path, std::string_view name, Family family,
                        std::vector<std::pair<std::string, std::uint8_t>>& out) {
  const Json* value = member(object, name);
  if (!value) return true;
  return list_value(r, *value, member_path(path, name), [&](const Json& item, const std::string& item_path) {
    IpAddress address;
    std::uint8_t length = 0;
    if (!prefix_value(r, item, item_path, family, address, length)) return false;
    out.emplace_back(format_ip(address), length);
    return true;
  });
}

// The unspecified address of a family, which route tables use as the next hop of a directly
// connected destination. read_tcp_row also takes it as the remote address of a socket without a
// peer.
std::string on_link_hop(bool v6) { return v6 ? "::" : "0.0.0.0"; }

// The system lists IPv4 rows before IPv6 rows.
template <typename Row, typename IsV6>
void ipv4_first(std::vector<Row>& rows, IsV6 is_v6) {
  // The partition must be stable so that rows of one family stay in file order: v6 A, v4 B, v4 C
  // becomes B, C, A.
  std::stable_partition(rows.begin(), rows.end(), [&](const Row& row) { return !is_v6(row); });
}

// A colon occurs in all IPv6 text and in no dotted IPv4 address, so rows that hold only the
// address text can be sorted without parsing it again. An empty text counts as IPv4.
bool is_v6_text(const std::string& address) { return address.find(':') != std::string::npos; }

// --- adapters, devices, routes -------------------------------------------

bool read_adapter(Reader& r, const Json& value, const std::string& path, Adapter& a) {
  if (!check_object(r, value, path,
                    {"friendly_name", "description", "mac", "ipv4_addresses", "ipv6_addresses", "gateways",
                     "dns_servers", "dhcpv4_server", "guid", "luid", "transmit_link_speed", "if_index",
                     "ipv6_if_index", "if_type", "mtu", "ipv4_metric", "ipv6_metric", "oper_up", "dhcp_enabled"}))
    return false;
  // These come before the members are read, because an absent member leaves its field as it
  // stands. An adapter written as {} is thus up, with if_type 6 and an mtu of 1500.
  a.if_type = 6;
  a.mtu = 1500;
  a.oper_up = true;
  if (!text_member(r, value, path, "friendly_name", a.friendly_name) ||
      !text_member(r, value, path, "description", a.description) || !text_member(r, value, path, "mac", a.mac) ||
      !prefix_list_member(r, value, path, "ipv4_addresses", Family::V4, a.ipv4_addresses) ||
      !prefix_list_member(r, value, path, "ipv6_addresses", Family::V6, a.ipv6_addresses) ||
      !address_list_member(r, value, path, "gateways", a.gateways) ||
      !address_list_member(r, value, path, "dns_servers", a.dns_servers) ||
      !address_member(r, value, path, "dhcpv4_server", Family::V4, a.dhcpv4_server) ||
      !text_member(r, value, path, "guid", a.guid) || !whole_member(r, value, path, "luid", a.luid) ||
      !whole_member(r, value, path, "transmit_link_speed", a.transmit_link_speed) ||
      !whole_member(r, value, path, "if_index", a.if_index) || !whole_member(r, value, path, "if_type", a.if_type) ||
      !whole_member(r, value, path, "mtu", a.mtu) || !whole_member(r, value, path, "ipv4_metric", a.ipv4_metric) ||
      !whole_member(r, value, path, "ipv6_metric", a.ipv6_metric) ||
      !bool_member(r, value, path, "oper_up", a.oper_up) ||
      !bool_member(r, value, path, "dhcp_enabled", a.dhcp_enabled))
    return false;
  // This default depends on another member, so it can be set only after if_index has been read.
  // With if_index 12 and no ipv6_if_index both are 12; an explicit ipv6_if_index wins, even 0.
  a.ipv6_if_index = a.if_index;
  return whole_member(r, value, path, "ipv6_if_index", a.ipv6_if_index);
}

bool read_route(Reader& r, const Json& value, const std::string& path, RouteEntry& route) {
  if (!check_object(r, value, path, {"destination", "next_hop", "if_index", "metric"}) ||
      !required(r, value, path, "destination"))
    return false;
  // The destination is read first because its family settles the default next hop and the family
  // that an explicit one must have.
  IpAddress destination;
  if (!prefix_value(r, value["destination"], member_path(path, "destination"), Family::Any, destination,
                    route.prefix_length))
    return false;
  route.destination = format_ip(destination);
  route.family = destination.family();
  route.next_hop = on_link_hop(destination.v6);
  return address_member(r, value, path, "next_hop", destination.v6 ? Family::V6 : Family::V4, route.next_hop) &&
         whole_member(r, value, path, "if_index", route.if_index) &&
         whole_member(r, value, path, "metric", route.metric);
}

bool read_best_route(Reader& r, const std::string& key, const Json& value, const std::string& path,
                     std::map<std::string, BestRoute>& out) {
  // The destination is the entry's name and not a field, so it is a bare address without a prefix
  // length and has to be parsed here before the value can be judged.
  const std::optional<IpAddress> destination = parse_ip_literal(key);
  if (!destination) return r.fail(path, "the name of an entry is the destination address, found \"" + key + "\"");
  if (!check_object(r, value, path, {"next_hop", "source", "if_index"})) return false;
  const Family family = destination->v6 ? Family::V6 : Family::V4;
  // Built aside and inserted only at the end, so an entry that fails leaves the map unchanged.
  BestRoute route;
  route.family = destination->family();
  route.next_hop = on_link_hop(destination->v6);
  if (!address_member(r, value, path, "next_hop", family, route.next_hop) ||
      !address_member(r, value, path, "source", family, route.source) ||
      !whole_member(r, value, path, "if_index", route.if_index))
    return false;
  // Keyed by the formatted address rather than the text in the file, so two spellings of one
  // destination meet in one entry and the later one replaces the earlier.
  out.insert_or_assign(format_ip(*destination), std::move(route));
  return true;
}

bool read_device(Reader& r, const Json& value, const std::string& path, PnpNetDevice& device) {
  if (!check_object(r, value, path,
                    {"net_cfg_instance_id", "instance_id", "service", "provider", "inf_path", "driver_version",
                     "characteristics"}) ||
      !required(r, value, path, "net_cfg_instance_id") ||
      !text_member(r, value, path, "net_cfg_instance_id", device.net_cfg_instance_id))
    return false;
  // Absent and empty are told apart: the first is reported as missing above, while a name that is
  // present but empty gets this message.
  if (device.net_cfg_instance_id.empty())
    return r.fail(member_path(path, "net_cfg_instance_id"), "must not be empty (the system leaves such devices out)");
  return text_member(r, value, path, "instance_id", device.instance_id) &&
         text_member(r, value, path, "service", device.service) &&
         text_member(r, value, path, "provider", device.provider) &&
         text_member(r, value, path, "inf_path", device.inf_path) &&
         text_member(r, value, path, "driver_version", device.driver_version) &&
         whole_member(r, value, path, "characteristics", device.characteristics);
}

// --- processes and services ----------------------------------------------

bool read_process(Reader& r, const Json& value, const std::string& path, fake::WinState& state,
                  std::set<std::uint32_t>& pids) {
  if (!check_object(r, value, path, {"pid", "name", "image_path", "command_line", "openable"}) ||
      !required(r, value, path, "pid"))
    return false;
  ProcessEntry process;
  // A process with openable false is seen in the snapshot but has no image entry, so its name and
  // pid are all the state holds of it.
  bool openable = true;
  if (!whole_member(r, value, path, "pid", process.pid) ||
      !text_member(r, value, path, "image_path", process.image_path) ||
      !text_member(r, value, path, "command_line", process.command_line) ||
      !bool_member(r, value, path, "openable", openable))
    return false;
  // `pids` is shared by the whole list, so a repeat is caught however far apart the two entries
  // are. It has to be caught here, since the snapshot is a plain list and would take both.
  if (!pids.insert(process.pid).second)
    return r.fail(member_path(path, "pid"), "process id " + std::to_string(process.pid) + " is given twice");
  // The image path supplies the default: "C:\\Tools\\app.exe" gives "app.exe" unless "name" says
  // otherwise.
  std::string name = path_file_name(process.image_path);
  if (!text_member(r, value, path, "name", name)) return false;
  // The snapshot names the process; the image query answers with the name
  // its image path gives, as the system's query does.
  state.process_snapshot.push_back(ProcessEntry{name, "", "", process.pid});
  if (openable) {
    // Taken from the path even when "name" was given, so the two sources can disagree about a
    // process on purpose. The emplace below does not replace an entry that already exists.
    process.name = path_file_name(process.image_path);
    state.process_images.emplace(process.pid, std::move(process));
  }
  return true;
}

bool read_service(Reader& r, const Json& value, const std::string& path, ServiceEntry& service) {
  if (!check_object(r, value, path, {"name", "display_name", "binary_path"}) || !required(r, value, path, "name"))
    return false;
  // There is no field for the state: a service or driver that is listed is a running one.
  service.state = "Running";
  return text_member(r, value, path, "name", service.name) &&
         text_member(r, value, path, "display_name", service.display_name) &&
         text_member(r, value, path, "binary_path", service.binary_path);
}

// --- registry ------------------------------------------------------------

void append_utf16(std::string_view text, std::vector<std::uint8_t>& data) {
  // Stored low byte first, so "A" becomes 41 00 and, with the terminator, 41 00 00 00.
  for (char16_t unit : utf8_to_utf16(text)) {
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  // The terminating zero unit is part of the stored data, so an empty text still takes two bytes.
  data.push_back(0);
  data.push_back(0);
}

// Lowest byte first: 258 in 4 bytes is 02 01 00 00. `bytes` must not pass 8, since a shift by 64
// bits or more is undefined.
void append_little_endian(std::uint64_t value, int bytes, std::vector<std::uint8_t>& data) {
  for (int i = 0; i < bytes; ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// -1 marks anything that is not a hexadecimal digit; both letter cases are accepted.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// registry_data looks names up here and then switches on the number. Its default branch reads the
// data as hexadecimal bytes, so a type added to this table also needs a case there unless it is
// written that way.
constexpr std::pair<std::string_view, std::uint32_t> kValueTypes[] = {
    {"REG_SZ", kRegSz},        {"REG_EXPAND_SZ", kRegExpandSz}, {"REG_BINARY", kRegBinary},
    {"REG_DWORD", kRegDword},  {"REG_MULTI_SZ", kRegMultiSz},   {"REG_QWORD", kRegQword},
};

// A value's type and bytes as the registry stores them.
bool registry_data(Reader& r, const Json& value, const std::string& path, std::uint32_t& type,
                   std::vector<std::uint8_t>& data) {
  // `data` must come in empty: the branches append to it, and the one for hexadecimal bytes judges
  // success by its final size.
  if (value.is_string()) {
    type = kRegSz;
    append_utf16(value.get<std::string>(), data);
    return true;
  }
  // Negative and fractional numbers enter here too, so that whole_value can name the allowed
  // range. A number above 4294967295 needs the object form with REG_QWORD.
  if (value.is_number()) {
    std::uint64_t number = 0;
    if (!whole_value(r, value, path, kU32, number)) return false;
    type = kRegDword;
    append_little_endian(number, 4, data);
    return true;
  }
  if (!value.is_object())
    return wrong(r, path, "a text (REG_SZ), a whole number (REG_DWORD) or an object with \"type\" and \"data\"",
                 value);
  // Both names are required before either is indexed; a type without data is a fault, not an empty
  // value.
  if (!check_object(r, value, path, {"type", "data"}) || !required(r, value, path, "type") ||
      !required(r, value, path, "data"))
    return false;
  std::string type_name;
  if (!text_value(r, value["type"], member_path(path, "type"), type_name)) return false;
  const auto known = std::find_if(std::begin(kValueTypes), std::end(kValueTypes),
                                  [&](const auto& entry) { return entry.first == type_name; });
  if (known == std::end(kValueTypes))
    return r.fail(member_path(path, "type"),
                  "expected one of REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, found \"" +
                      type_name + "\"");
  type = known->second;
  const Json& content = value["data"];
  const std::string data_path = member_path(path, "data");
  std::uint64_t number = 0;
  std::string text;
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      if (!text_value(r, content, data_path, text)) return false;
      append_utf16(text, data);
      return true;
    case kRegMultiSz:
      // append_utf16 closes each text with its own zero unit, and one more unit closes the list:
      // ["a","b"] becomes 61 00 00 00 62 00 00 00 00 00. An empty list is just the closing 00 00.
      if (!list_value(r, content, data_path, [&](const Json& item, const std::string& item_path) {
            if (!text_value(r, item, item_path, text)) return false;
            append_utf16(text, data);
            return true;
          }))
        return false;
      data.push_back(0);
      data.push_back(0);
      return true;
    case kRegDword:
      if (!whole_value(r, content, data_path, kU32, number)) return false;
      append_little_endian(number, 4, data);
      return true;
    case kRegQword:
      if (!whole_value(r, content, data_path, kU64, number)) return false;
      append_little_endian(number, 8, data);
      return true;
    default: {
      if (!text_value(r, content, data_path, text)) return false;
      // With an odd length the loop does not run at all, so text[i + 1] is always inside the text.
      const bool even = text.size() % 2 == 0;
      for (std::size_t i = 0; even && i < text.size(); i += 2) {
        const int high = hex_digit(text[i]);
        const int low = hex_digit(text[i + 1]);
        // Leaving early makes `data` shorter than the text promises, and the size check below
        // turns that into the fault. "0a1g" yields one byte, and 1 * 2 is not 4.
        if (high < 0 || low < 0) break;
        data.push_back(static_cast<std::uint8_t>(high * 16 + low));
      }
      // An empty text passes as zero bytes: 0 * 2 equals its size.
      if (!even || data.size() * 2 != text.size())
        return r.fail(data_path, "expected the bytes as pairs of hexadecimal digits, like \"0a1b\"");
      return true;
    }
  }
}

// "HKLM\\SOFTWARE\\...": a hive and a path without empty parts.
bool registry_key_name(Reader& r, const std::string& key, const std::string& path) {
  // Both prefixes are five characters long, which is why one substr(5) yields the path for either
  // hive and registry_key may start at index 5.
  const bool hive = starts_with(key, "HKLM\\") || starts_with(key, "HKCU\\");
  const std::string_view rest = hive ? std::string_view(key).substr(5) : std::string_view();
  // A hive alone leaves `rest` empty and is refused. That test must precede front() and back(),
  // which are undefined on an empty view.
  if (!hive || rest.empty() || rest.front() == '\\' || rest.back() == '\\' ||
      rest.find("\\\\") != std::string_view::npos)
    return r.fail(path, "the name of a key is \"HKLM\\\\\" or \"HKCU\\\\\" and its path, like "
                        "\"HKLM\\\\SOFTWARE\\\\Microsoft\", found \"" + key + "\"");
  return true;
}

// The registry ignores letter case: a key written in two spellings is one
// key, under the spelling seen first.
using KeySpellings = std::map<std::string, std::string>;  // lower case -> spelling

// The key and its parents (which exist with it), each under the spelling
// its path was first given.
fake::RegKeyData& registry_key(fake::WinState& state, KeySpellings& spellings, const std::string& key) {
  // Relies on registry_key_name having accepted the key: four letters of hive, a backslash, then
  // at least one part that is not empty.
  std::string spelled = key.substr(0, 4);  // the hive
  std::size_t from = 5;
  while (true) {
    const std::size_t cut = key.find('\\', from);
    // The step grows by one part per round. "HKLM\\SOFTWARE\\Microsoft" gives "HKLM\\SOFTWARE" and
    // then "HKLM\\SOFTWARE\\Microsoft"; at the last part `cut` is npos and substr takes the rest.
    const std::string step = spelled + "\\" + key.substr(from, cut == std::string::npos ? cut : cut - from);
    // The next step is built on the spelling kept here, so children follow the parent's first
    // spelling. After "HKLM\\Software\\A", the key "HKLM\\SOFTWARE\\B" is stored as
    // "HKLM\\Software\\B".
    spelled = spellings.try_emplace(to_lower_ascii(step), step).first->second;
    // Indexing creates the key when it is new, which is how parents come to exist without being
    // listed in the file.
    fake::RegKeyData& data = state.registry[spelled];
    if (cut == std::string::npos) return data;
    from = cut + 1;
  }
}

bool read_registry_key(Reader& r, const std::string& key, const Json& value, const std::string& path,
                       fake::WinState& state, KeySpellings& spellings) {
  if (!registry_key_name(r, key, path)) return false;
  // Done before any value is read, so a key written as {} exists without values. The reference is
  // held across the reads below, during which no further key is added.
  fake::RegKeyData& data = registry_key(state, spellings, key);
  return map_value(r, value, path, [&](const std::string& name, const Json& item, const std::string& item_path) {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
    if (!registry_data(r, item, item_path, type, bytes)) return false;
    data.values.insert_or_assign(name, fake::reg_value_from_data(type, bytes));
    // Enumeration skips the data it does not read, as the system's does.
    const bool unread = bytes.empty() || bytes.size() >= kRegEnumDataLimit;
    // The name is listed even when its data is not read; only the text stays empty. Data of
    // exactly kRegEnumDataLimit bytes already counts as unread.
    data.value_texts.emplace_back(name, unread ? std::string() : reg_text_from_data(type, bytes));
    return true;
  });
}

// --- sockets -------------------------------------------------------------

constexpr std::pair<std::string_view, std::uint32_t> kTcpStates[] = {
    {"closed", 1},      {"listen", 2},     {"syn_sent", 3},   {"syn_received", 4},
    {"established", 5}, {"fin_wait_1", 6}, {"fin_wait_2", 7}, {"close_wait", 8},
    {"closing", 9},     {"last_ack", 10},  {"time_wait", 11}, {"delete_tcb", 12},
};

bool tcp_state(Reader& r, const Json& value, const std::string& path, std::uint32_t& state) {
  if (value.is_string()) {
    const std::string name = value.get<std::string>();
    for (const auto& [known, number] : kTcpStates) {
      if (known == name) {
        state = number;
        return true;
      }
    }
    return r.fail(path, "expected a state name (listen, established, time_wait, ...), found \"" + name + "\"");
  }
  // "established" and 5 mean the same. 0, 13, negative and fractional numbers fall through to the
  // message below.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() >= 1 && value.get<std::uint64_t>() <= 12) {
    state = value.get<std::uint32_t>();
    return true;
  }
  return wrong(r, path, "a state name or a whole number from 1 to 12", value);
}

// The fault text in read_tcp_row spells out "1 to 3", so it has to follow a change of this number.
constexpr std::size_t kTcpSnapshots = 3;

bool read_tcp_row(Reader& r, const Json& value, const std::string& path,
                  std::vector<std::pair<TcpSocketEntry, unsigned>>& rows) {
  if (!check_object(r, value, path,
                    {"local_address", "local_port", "remote_address", "remote_port", "state", "pid", "snapshots"}) ||
      !required(r, value, path, "local_address") || !required(r, value, path, "local_port"))
    return false;
  TcpSocketEntry row;
  // Together with the default remote address this makes a listening socket the short form: a local
  // address and port are enough.
  row.state = kTcpStateListen;
  if (!address_member(r, value, path, "local_address", Family::Any, row.local_address)) return false;
  // The local address decides the family of the remote one, both for its default and for what an
  // explicit value may be, so it must be read first.
  const bool v6 = is_v6_text(row.local_address);
  row.remote_address = on_link_hop(v6);
  if (!whole_member(r, value, path, "local_port", row.local_port) ||
      !address_member(r, value, path, "remote_address", v6 ? Family::V6 : Family::V4, row.remote_address) ||
      !whole_member(r, value, path, "remote_port", row.remote_port) ||
      !whole_member(r, value, path, "pid", row.pid))
    return false;
  if (const Json* state = member(value, "state"); state && !tcp_state(r, *state, member_path(path, "state"), row.state))
    return false;
  // (1 << 3) - 1 is 7, so without "snapshots" the row is present in all three.
  unsigned seen_in = (1u << kTcpSnapshots) - 1;  // one bit per snapshot
  if (const Json* snapshots = member(value, "snapshots")) {
    // An explicit list replaces the default instead of adding to it: [1, 3] gives 1 | 4 = 5.
    // Repeated numbers change nothing, and an empty list leaves the row out of every snapshot.
    seen_in = 0;
    if (!list_value(r, *snapshots, member_path(path, "snapshots"), [&](const Json& item, const std::string& item_path) {
          std::uint64_t number = 0;
          // The type test comes first because `number` is assigned inside the condition and may
          // only be taken from an unsigned value.
          if (!item.is_number_unsigned() || (number = item.get<std::uint64_t>()) < 1 || number > kTcpSnapshots)
            return wrong(r, item_path, "a snapshot number from 1 to 3", item);
          seen_in |= 1u << (number - 1);
          return true;
        }))
      return false;
  }
  rows.emplace_back(std::move(row), seen_in);
  return true;
}

bool read_udp_row(Reader& r, const Json& value, const std::string& path, UdpSocketEntry& row) {
  return check_object(r, value, path, {"local_address", "local_port", "pid"}) &&
         required(r, value, path, "local_address") && required(r, value, path, "local_port") &&
         address_member(r, value, path, "local_address", Family::Any, row.local_address) &&
         whole_member(r, value, path, "local_port", row.local_port) && whole_member(r, value, path, "pid", row.pid);
}

// --- files ---------------------------------------------------------------

// Every folder above the path, outermost first ("C:", "C:\\Users", ...).
std::vector<std::string> parent_folders(const std::string& path) {
  std::vector<std::string> folders;
  // Cuts before each backslash, so the last part is not included: "C:\\Users\\lab" gives "C:" and
  // "C:\\Users". A text without a backslash gives an empty list.
  for (std::size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1))
    folders.push_back(path.substr(0, cut));
  return folders;
}

bool windows_path(Reader& r, const std::string& text, const std::string& path) {
  // These rules leave no empty part between separators, which parent_folders and FolderIndex would
  // otherwise record as a folder of its own.
  if (text.empty() || text.back() == '\\' || text.find('\\') == std::string::npos ||
      text.find("\\\\") != std::string::npos)
    return r.fail(path, "expected a full Windows path like \"C:\\\\Users\\\\lab\\\\config.yaml\", found \"" + text +
                            "\"");
  return true;
}

// A file's text: a text, or a list of texts and {"repeat": TEXT, "times":
// N} (the text N times), one after the other. A host's large files (a
// configuration of 4 MiB of line feeds) are written so, within 64 MiB.
constexpr std::uint64_t kMaxFileBytes = 64u << 20;

bool file_text(Reader& r, const Json& value, const std::string& path, std::string& out) {
  if (value.is_string()) return text_value(r, value, path, out);
  if (!value.is_array()) return wrong(r, path, "a text or a list of texts and repeats", value);
  // The list form appends, so `out` must be empty at the start for the size limit to count this
  // file alone.
  return list_value(r, value, path, [&](const Json& item, const std::string& item_path) {
    if (item.is_string()) {
      out += item.get_ref<const std::string&>();
    } else {
      std::string text;
      std::uint64_t times = 0;
      if (!check_object(r, item, item_path, {"repeat", "times"}) || !required(r, item, item_path, "repeat") ||
          !required(r, item, item_path, "times") || !text_member(r, item, item_path, "repeat", text) ||
          !whole_member(r, item, item_path, "times", times))
        return false;
      // Dividing what is left avoids the overflow that text.size() * times could hit, and the test
      // for an empty text avoids dividing by zero. With nothing written yet, a text of 2 bytes may
      // be repeated 33554432 times. The subtraction cannot wrap, because each earlier item ended
      // with `out` within the limit.
      if (!text.empty() && times > (kMaxFileBytes - out.size()) / text.size())
        return r.fail(member_path(item_path, "times"), "the file would pass 64 MiB");
      out.reserve(out.size() + text.size() * times);
      for (std::uint64_t i = 0; i < times; ++i) out += text;
    }
    // Plain texts in the list are measured only here, after they have been appended.
    if (out.size() > kMaxFileBytes) return r.fail(item_path, "the file would pass 64 MiB");
    return true;
  });
}

// Folder walks and subfolder lists follow from the paths of files and
// folders. Letter case does not tell folders apart: a folder keeps the
// spelling seen first.
struct FolderIndex {
  std::map<std::string, std::string> spellings;  // lower case -> spelling
  // Parent to the children already entered in state.subdirectories. The set answers whether a
  // child is new, while the list in the state keeps the order in which children were first seen.
  std::map<std::string, std::set<std::string>> listed;

  // The folder and all its parents, outermost first, with each step replaced by the spelling first
  // recorded for it. New steps are recorded on the way.
  std::vector<std::string> chain_of(const std::string& folder) {
    std::vector<std::string> chain = parent_folders(folder);
    chain.push_back(folder);
    for (std::string& step : chain) step = spellings.try_emplace(to_lower_ascii(step), step).first->second;
    return chain;
  }

  // Links neighbours in the chain: "C:\\Users\\lab" enters "C:\\Users" under "C:" and
  // "C:\\Users\\lab" under "C:\\Users". The entries are full paths, and a link that is already
  // known is skipped.
  void add_folder(const std::string& folder, fake::WinState& state) {
    const std::vector<std::string> chain = chain_of(folder);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
      if (listed[chain[i]].insert(chain[i + 1]).second) state.subdirectories[chain[i]].push_back(chain[i + 1]);
  }

  void add_file(const std::string& file, fake::WinState& state) {
    const std::vector<std::string> folders = parent_folders(file);
    // Without a parent folder there is nothing to list, and back() below would be undefined.
    if (folders.empty()) return;
    add_folder(folders.back(), state);
    // A walk covers the whole tree below a folder, so the file is entered under each of its
    // parents: "C:\\a\\b.txt" appears in the walks of "C:" and "C:\\a". The file itself keeps the
    // spelling it was given.
    for (const std::string& folder : chain_of(folders.back())) state.file_walks[folder].push_back(file);
  }
};

// --- process-level facilities --------------------------------------------

bool local_time_value(Reader& r, const Json& value, const std::string& path, LocalTime& out) {
  const std::string expected = "a local time like \"2025-02-03 07:05:09\"";
  if (!value.is_string()) return wrong(r, path, expected, value);
  const std::string text = value.get<std::string>();
  // YYYY-MM-DD HH:MM:SS
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  // The length is compared first, so the loop can index both texts with the same position.
  bool shaped = text.size() == kShape.size();
  for (std::size_t i = 0; shaped && i < text.size(); ++i)
    shaped = kShape[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == kShape[i];
  // Valid only after the shape test: with nothing but digits at these positions, and four at most,
  // stoi cannot throw and the result fits 16 bits.
  auto number = [&](std::size_t at, std::size_t digits) {
    return static_cast<std::uint16_t>(std::stoi(text.substr(at, digits)));
  };
  if (shaped) {
    // "2025-02-03 07:05:09" is cut at 0, 5, 8, 11, 14 and 17 into 2025, 2, 3, 7, 5 and 9. `out` is
    // assigned before the ranges are tested, so it is changed even when they fail.
    out = LocalTime{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
    shaped = out.month >= 1 && out.month <= 12 && out.day >= 1 && out.day <= 31 && out.hour <= 23 &&
             out.minute <= 59 && out.second <= 59;
  }
  if (!shaped) return r.fail(path, "expected " + expected + ", found \"" + text + "\"");
  return true;
}

bool read_host(Reader& r, const Json& root, fake::WinState& state) {
  // A new section needs its name here besides the code that reads it, or hosts that use it are
  // refused as having an unknown field.
  if (!check_object(r, root, "",
                    {"description", "adapters", "best_routes", "routes", "pnp_devices", "processes", "services",
                     "drivers", "registry", "tcp", "udp", "echo", "netsh", "files", "folders", "environment",
                     "local_time", "processors", "ui_language", "pid", "current_directory"}))
    return false;
  // Checked to be a text and then dropped; it is there for people who read the host file.
  if (const Json* description = member(root, "description")) {
    std::string ignored;
    if (!text_value(r, *description, "description", ignored)) return false;
  }

  if (const Json* adapters = member(root, "adapters")) {
    if (!list_value(r, *adapters, "adapters", [&](const Json& item, const std::string& path) {
          Adapter adapter;
          if (!read_adapter(r, item, path, adapter)) return false;
          state.adapters.push_back(std::move(adapter));
          return true;
        }))
      return false;
  }
  if (const Json* routes = member(root, "routes")) {
    if (!list_value(r, *routes, "routes", [&](const Json& item, const std::string& path) {
          RouteEntry route;
          if (!read_route(r, item, path, route)) return false;
          state.routes.push_back(std::move(route));
          return true;
        }))
      return false;
    ipv4_first(state.routes, [](const RouteEntry& route) { return route.family == AddressFamily::IPv6; });
  }
  if (const Json* best = member(root, "best_routes")) {
    if (!map_value(r, *best, "best_routes", [&](const std::string& key, const Json& item, const std::string& path) {
          return read_best_route(r, key, item, path, state.best_routes);
        }))
      return false;
  }
  // Set for every host, whether or not the file has a "best_routes" section.
  state.best_routes_from_table = true;
  if (const Json* devices = member(root, "pnp_devices")) {
    if (!list_value(r, *devices, "pnp_devices", [&](const Json& item, const std::string& path) {
          PnpNetDevice device;
          if (!read_device(r, item, path, device)) return false;
          state.pnp_devices.push_back(std::move(device));
          return true;
        }))
      return false;
  }

  if (const Json* processes = member(root, "processes")) {
    // Lives as long as the list is read, so that read_process can compare each pid with all
    // earlier ones.
    std::set<std::uint32_t> pids;
    if (!list_value(r, *processes, "processes", [&](const Json& item, const std::string& path) {
          return read_process(r, item, path, state, pids);
        }))
      return false;
  }
  // Services and drivers are written alike and share one reader; only the mask under which the
  // entries are stored differs.
  for (const auto& [field, mask] : {std::pair<std::string_view, std::uint32_t>{"services", kServiceTypeServices},
                                    std::pair<std::string_view, std::uint32_t>{"drivers", kServiceTypeDrivers}}) {
    const Json* list = member(root, field);
    if (!list) continue;
    std::vector<ServiceEntry>& entries = state.services[mask];
    if (!list_value(r, *list, std::string(field), [&](const Json& item, const std::string& path) {
          ServiceEntry service;
          if (!read_service(r, item, path, service)) return false;
          entries.push_back(std::move(service));
          return true;
        }))
      return false;
  }
  if (const Json* registry = member(root, "registry")) {
    // One map for all keys, because parents and repeated spellings are recognised across entries
    // of the section.
    KeySpellings spellings;
    if (!map_value(r, *registry, "registry", [&](const std::string& key, const Json& item, const std::string& path) {
          return read_registry_key(r, key, item, path, state, spellings);
        }))
      return false;
  }

  if (const Json* tcp = member(root, "tcp")) {
    std::vector<std::pair<TcpSocketEntry, unsigned>> rows;
    if (!list_value(r, *tcp, "tcp", [&](const Json& item, const std::string& path) {
          return read_tcp_row(r, item, path, rows);
        }))
      return false;
    // Sorted once before the rows are dealt out, so all snapshots show the shared rows in the same
    // order.
    ipv4_first(rows, [](const auto& row) { return is_v6_text(row.first.local_address); });
    // An empty "tcp" list still gives three empty snapshots, while an absent section leaves
    // tcp_snapshots as it was.
    state.tcp_snapshots.assign(kTcpSnapshots, {});
    for (std::size_t i = 0; i < kTcpSnapshots; ++i) {
      state.tcp_snapshots[i].reserve(rows.size());
      // Bit i stands for snapshot i + 1 of the file: a row with mask 5 is copied into elements 0
      // and 2.
      for (const auto& [row, seen_in] : rows)
        if (seen_in & (1u << i)) state.tcp_snapshots[i].push_back(row);
    }
  }
  if (const Json* udp = member(root, "udp")) {
    if (!list_value(r, *udp, "udp", [&](const Json& item, const std::string& path) {
          UdpSocketEntry row;
          if (!read_udp_row(r, item, path, row)) return false;
          state.udp_snapshot.push_back(std::move(row));
          return true;
        }))
      return false;
    ipv4_first(state.udp_snapshot, [](const UdpSocketEntry& row) { return is_v6_text(row.local_address); });
  }

  if (const Json* echo = member(root, "echo")) {
    if (!map_value(r, *echo, "echo", [&](const std::string& target, const Json& item, const std::string& path) {
          // No entry is stored, so in the state a null target looks the same as one the file does
          // not mention.
          if (item.is_null()) return true;  // listed as silent
          // The upper end is inclusive. The message spells out the limit, so it has to follow a
          // change of kEchoTimeoutMs.
          if (!item.is_number_unsigned() || item.get<std::uint64_t>() > kEchoTimeoutMs)
            return wrong(r, path, "the reply time in ms (0 to 1400) or null for no reply", item);
          state.pings.insert_or_assign(target, PingResult{true, item.get<std::int64_t>()});
          return true;
        }))
      return false;
  }
  if (const Json* netsh = member(root, "netsh")) {
    if (!map_value(r, *netsh, "netsh", [&](const std::string& command, const Json& item, const std::string& path) {
          std::string output;
          if (!text_value(r, item, path, output)) return false;
          // Stored under the command text exactly as the file writes it; an empty output is
          // allowed.
          state.netsh_outputs.insert_or_assign(command, std::move(output));
          return true;
        }))
      return false;
  }

  // Shared by the next two sections, so a folder named in both is listed once. "files" is read
  // first whatever the order in the JSON, and so its spellings win.
  FolderIndex folders;
  if (const Json* files = member(root, "files")) {
    if (!map_value(r, *files, "files", [&](const std::string& file, const Json& item, const std::string& path) {
          std::string content;
          // The path is checked before anything is stored, because add_file relies on its form.
          if (!windows_path(r, file, path) || !file_text(r, item, path, content)) return false;
          state.files.insert_or_assign(file, std::move(content));
          folders.add_file(file, state);
          return true;
        }))
      return false;
  }
  if (const Json* listed = member(root, "folders")) {
    if (!list_value(r, *listed, "folders", [&](const Json& item, const std::string& path) {
          std::string folder;
          if (!text_value(r, item, path, folder) || !windows_path(r, folder, path)) return false;
          // This is how a folder without any file in it comes to be listed under its parent.
          folders.add_folder(folder, state);
          return true;
        }))
      return false;
  }
  if (const Json* environment = member(root, "environment")) {
    if (!map_value(r, *environment, "environment",
                   [&](const std::string& name, const Json& item, const std::string& path) {
                     std::string value;
                     if (!text_value(r, item, path, value)) return false;
                     state.env.insert_or_assign(name, std::move(value));
                     return true;
                   }))
      return false;
  }

  if (const Json* time = member(root, "local_time"); time && !local_time_value(r, *time, "local_time", state.now))
    return false;
  // Absent members leave the values the state came in with.
  if (!whole_member(r, root, "", "processors", state.processors) ||
      !whole_member(r, root, "", "ui_language", state.ui_language) || !whole_member(r, root, "", "pid", state.pid))
    return false;
  if (const Json* cwd = member(root, "current_directory")) {
    // Three cases differ: absent keeps the state's current directory, null removes it, and a text
    // sets it, even an empty one.
    if (cwd->is_null()) {
      state.cwd.reset();
    } else {
      std::string text;
      if (!text_value(r, *cwd, "current_directory", text)) return false;
      state.cwd = std::move(text);
    }
  }
  return true;
}

// Where the text stops being JSON: the parser's own account of it.
struct ParseErrorText {
  std::string text;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  // The one callback with work to do: it keeps the parser's message, and false ends the parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    text = error.what();
    return false;
  }
};

std::string json_error_text(std::string_view text) {
  ParseErrorText sax;
  // The result is not needed, since the handler's text tells whether an error was met.
  Json::sax_parse(text, &sax);
  // "[json.exception.parse_error.101] parse error at line 3, column 7: ..."
  std::string message = sax.text;
  if (const std::size_t at = message.find(" at line "); at != std::string::npos) message = message.substr(at + 4);
  return "not valid JSON (" + (message.empty() ? std::string("unreadable") : message) + ")";
}

}  // namespace

// Returns nothing on success and the fault otherwise. The state is not cleared first: lists grow
// from what it already holds, so a fresh one is needed for each host.
std::optional<std::string> load_host_text(std::string_view text, fake::WinState& state) {
  // With exceptions turned off, bad JSON gives a discarded value that carries no reason; only then
  // is the text parsed a second time to get one.
  const Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) return json_error_text(text);
  Reader reader;
  if (!read_host(reader, root, state)) return reader.error;
  return std::nullopt;
}

std::optional<std::string> load_host_file(const std::string& path, fake::WinState& state) {
  // Binary mode keeps the bytes as they are on disk, so line ends are not translated.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return path + ": cannot read the file (" + std::strerror(errno) + ")";
  std::string text;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  // fread returns 0 both at the end and on an error, and only ferror tells them apart. It must be
  // asked before fclose, after which the stream may not be used.
  const bool failed = std::ferror(file) != 0;
  // Saved now because fclose may change errno.
  const int error = errno;
  std::fclose(file);
  if (failed) return path + ": cannot read the file (" + std::strerror(error) + ")";
  // The path goes in front of the fault, so that a test run over several hosts shows which file it
  // came from.
  if (auto fault = load_host_text(text, state)) return path + ": " + *fault;
  return std::nullopt;
}

}  // namespace qv::host_file
