/*
 * Answers the system queries from one shared state that a test fills beforehand, and records
 * pings, commands, opened files and open registry keys for the test to check. The public functions
 * take the mutex themselves or call one that does; the helpers in the unnamed namespace take no
 * lock and rely on their caller holding it. The mutex is not recursive, so no public function that
 * locks may be called with it held. Registry reads go from a handle to a key name and from there
 * to the data, so a key must be opened first and closed afterwards.
 */
#include "tests/fake_win/fake_win.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util/unicode_text.h"
#include "win/adapter_lookup.h"
#include "win/adapters.h"
#include "win/command_runner.h"
#include "win/file_search.h"
#include "win/icmp.h"
#include "win/local_time.h"
#include "win/pnp_devices.h"
#include "win/processes.h"
#include "win/registry.h"
#include "win/registry_values.h"
#include "win/route_selection.h"
#include "win/route_table.h"
#include "win/services.h"
#include "win/socket_tables.h"
#include "win/system.h"
#include "win/win_decode.h"

namespace qv::fake {

// Hands out the reference without locking; code outside this file must hold the mutex itself while
// other threads may query.
WinState& state() {
  static WinState s;
  return s;
}

std::mutex& state_mutex() {
  static std::mutex m;
  return m;
}

// Both readings are worked out once, here, so a later read only copies them. Empty data reads as
// an empty text, whatever the type.
RegValue reg_value_from_data(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  return RegValue{reg_dword_from_data(data), data.empty() ? std::string() : reg_text_from_data(type, data)};
}

RegValue reg_sz_value(std::string_view text) {
  std::vector<std::uint8_t> data;
  // Each unit is stored low byte first. The text "1" becomes 31 00 and, with the terminator, 31 00
  // 00 00, which is why its number reading is 49.
  for (char16_t unit : utf8_to_utf16(text)) {
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return reg_value_from_data(kRegSz, data);
}

RegValue reg_dword_value(std::uint32_t value) {
  std::vector<std::uint8_t> data;
  // Low byte first: 0x0409 is stored as 09 04 00 00.
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return reg_value_from_data(kRegDword, data);
}


namespace {

std::string root_prefix(RegRoot root) {
  return root == RegRoot::LocalMachine ? "HKLM\\" : "HKCU\\";
}

// Open keys are indexes into this list (1-based) so a test can see leaks;
// a closed key's name is "" and reads through it fail, as with the system.
std::vector<std::string>& open_key_names() {
  static std::vector<std::string> names;
  return names;
}

// Gives null for handle 0, for a number never handed out and for a closed key. The pointer goes
// into the list, so opening another key may invalidate it; use it only under the lock that found
// it.
const std::string* open_key_name(RegKey key) {
  auto& names = open_key_names();
  if (key.handle == 0 || key.handle > names.size() || names[key.handle - 1].empty()) return nullptr;
  return &names[key.handle - 1];
}

// Registry keys and value names, environment names and paths are found as
// the system finds them: an exact match, else one that differs only in the
// letter case of ASCII letters.
template <typename Map>
auto find_name(Map& map, std::string_view name) -> decltype(map.begin()) {
  // The exact spelling wins when two names differ only in case. Without one, the first match in
  // map order is taken.
  auto it = map.find(std::string(name));
  if (it != map.end()) return it;
  const std::string lowered = to_lower_ascii(name);
  for (it = map.begin(); it != map.end(); ++it)
    if (it->first.size() == lowered.size() && to_lower_ascii(it->first) == lowered) return it;
  return map.end();
}

// A folder as a key of the file maps: without a trailing separator.
std::string folder_key(std::string_view folder) {
  // Only one separator is dropped, so "C:\" becomes "C:" while a lone "\" stays as it is.
  if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  return std::string(folder);
}

bool has_extension(std::string_view path, const std::vector<std::string>& extensions) {
  const std::size_t dot = path.rfind('.');
  // A dot inside a folder name is no extension: "a.b\c" has none. Wanted extensions are given
  // without the dot, and only the part after the last dot counts, so "x.tar.gz" matches "gz" but
  // not "tar.gz".
  if (dot == std::string_view::npos || path.find_first_of("\\/", dot) != std::string_view::npos) return false;
  const std::string extension = to_lower_ascii(path.substr(dot + 1));
  for (const std::string& wanted : extensions)
    if (to_lower_ascii(wanted) == extension) return true;
  return false;
}

// Level 1 is a file directly in the folder.
std::size_t depth_below(std::string_view folder, std::string_view path) {
  std::size_t level = 1;
  // Skips the folder and its separator, then counts the separators left: below "C:\a", the path
  // "C:\a\b\c.txt" leaves "b\c.txt", level 2. The min keeps substr from throwing on a path shorter
  // than that.
  for (char c : path.substr(std::min(path.size(), folder.size() + 1)))
    if (c == '\\' || c == '/') ++level;
  return level;
}

// Drops the folder part of the path, so two reports with the same name in different folders
// overwrite each other. Returns the error text, or nothing on success.
std::optional<std::string> write_into_working_directory(std::string_view path, std::string_view bytes) {
  const std::string name = path_file_name(path);
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (!file) return std::string(std::strerror(errno));
  std::optional<std::string> error;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    error = std::string(std::strerror(errno));
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here first. An
  // earlier write error is kept, as it is the cause.
  if (std::fclose(file) != 0 && !error) error = std::string(std::strerror(errno));
  if (error) std::remove(name.c_str());  // no partial report is left behind
  return error;
}

const RegKeyData* key_data(RegKey key) {
  const std::string* name = open_key_name(key);
  if (!name) return nullptr;
  // The key is looked up anew on each read, so a test that removes it from the registry makes
  // reads through an open handle fail.
  auto it = find_name(state().registry, *name);
  return it == state().registry.end() ? nullptr : &it->second;
}

}  // namespace

void reset() {
  std::lock_guard lock(state_mutex());
  state() = WinState{};
  // Handles start from 1 again after this, so one kept from before the reset may later name a
  // different key.
  open_key_names().clear();
}

}  // namespace qv::fake

namespace qv {

using fake::state;
using fake::state_mutex;

std::vector<Adapter> list_adapters() {
  std::lock_guard lock(state_mutex());
  return state().adapters;
}

// The buffer size has no effect on the answer. The lock is left to the called function, since
// taking it here too would lock the same mutex twice.
std::vector<Adapter> list_adapters_with_first_buffer(std::uint32_t first_buffer_bytes) {
  (void)first_buffer_bytes;
  return list_adapters();
}

std::optional<Adapter> query_adapter_by_ifindex(std::uint32_t if_index) {
  std::lock_guard lock(state_mutex());
  const Adapter* found = find_adapter_for_interface(state().adapters, if_index);
  if (!found) return std::nullopt;
  // Copied while the lock is held, because the pointer leads into the shared adapter list.
  return *found;
}

// A listed answer wins over the route table. An unlisted destination has no route unless the test
// asked for the table to be used.
std::optional<BestRoute> best_route_for(const IpAddress& destination) {
  std::lock_guard lock(state_mutex());
  auto it = state().best_routes.find(format_ip(destination));
  if (it != state().best_routes.end()) return it->second;
  if (state().best_routes_from_table) return select_best_route(destination, state().routes, state().adapters);
  return std::nullopt;
}

std::vector<RouteEntry> list_routes() {
  std::lock_guard lock(state_mutex());
  return state().routes;
}

std::vector<PnpNetDevice> list_pnp_net_devices() {
  std::lock_guard lock(state_mutex());
  return state().pnp_devices;
}

std::vector<ProcessEntry> snapshot_processes() {
  std::lock_guard lock(state_mutex());
  return state().process_snapshot;
}

std::optional<ProcessEntry> query_process_image(std::uint32_t pid) {
  std::lock_guard lock(state_mutex());
  auto it = state().process_images.find(pid);
  if (it == state().process_images.end()) return std::nullopt;
  return it->second;
}

std::vector<ServiceEntry> list_running_services(std::uint32_t type_mask) {
  std::lock_guard lock(state_mutex());
  // The mask is an exact key, not a set of bits to test: services listed under 0x30 are not found
  // by a query for 0x10.
  auto it = state().services.find(type_mask);
  if (it == state().services.end()) return {};
  return it->second;
}

std::vector<ServiceEntry> list_running_services_with_buffer(std::uint32_t type_mask, std::uint32_t buffer_bytes) {
  (void)buffer_bytes;
  return list_running_services(type_mask);
}

std::optional<RegKey> reg_open_key(RegRoot root, std::string_view path) {
  std::lock_guard lock(state_mutex());
  auto it = fake::find_name(state().registry, fake::root_prefix(root) + std::string(path));
  if (it == state().registry.end()) return std::nullopt;
  // Keeps the registry's own spelling, not the caller's. Each open adds an entry, so opening one
  // key twice gives two handles that must both be closed.
  fake::open_key_names().push_back(it->first);
  ++state().open_keys;
  return RegKey{fake::open_key_names().size()};
}

void reg_close_key(RegKey key) {
  std::lock_guard lock(state_mutex());
  auto& names = fake::open_key_names();
  if (!fake::open_key_name(key)) return;
  // The slot is emptied, not erased, so the handles after it keep their positions. A second close
  // of the same handle has already returned above and leaves the count alone.
  names[key.handle - 1].clear();
  --state().open_keys;
}

std::optional<std::uint32_t> reg_read_dword(RegKey key, std::string_view name) {
  std::lock_guard lock(state_mutex());
  const auto* data = fake::key_data(key);
  if (!data) return std::nullopt;
  auto it = fake::find_name(data->values, name);
  if (it == data->values.end()) return std::nullopt;
  // A value that exists but has no number reading gives the same result as a missing one.
  return it->second.dword;
}

std::optional<std::string> reg_read_string(RegKey key, std::string_view name) {
  std::lock_guard lock(state_mutex());
  const auto* data = fake::key_data(key);
  if (!data) return std::nullopt;
  auto it = fake::find_name(data->values, name);
  if (it == data->values.end()) return std::nullopt;
  return it->second.text;
}

std::vector<std::string> reg_enum_subkey_names(RegKey key) {
  std::lock_guard lock(state_mutex());
  const std::string* name = fake::open_key_name(key);
  if (!name) return {};
  const std::string prefix = to_lower_ascii(*name + "\\");
  std::vector<std::string> out;
  for (const auto& [path, data] : state().registry) {
    (void)data;
    // Keeps direct children only: for "HKLM\A", the key "HKLM\A\B" gives "B" and "HKLM\A\B\C" is
    // skipped. A parent is not implied by its children, so "B" appears only if the test lists it
    // as a key itself.
    if (path.size() > prefix.size() && to_lower_ascii(std::string_view(path).substr(0, prefix.size())) == prefix &&
        path.find('\\', prefix.size()) == std::string::npos)
      out.push_back(path.substr(prefix.size()));
  }
  // The system's order: by name, letter case ignored.
  std::stable_sort(out.begin(), out.end(),
                   [](const std::string& a, const std::string& b) { return to_lower_ascii(a) < to_lower_ascii(b); });
  return out;
}

std::vector<std::pair<std::string, std::string>> reg_enum_value_texts(RegKey key) {
  std::lock_guard lock(state_mutex());
  const auto* data = fake::key_data(key);
  if (!data) return {};
  // This list is separate from the values read by name; a test that needs both views must fill
  // both.
  return data->value_texts;
}

std::optional<std::vector<TcpSocketEntry>> tcp_table_snapshot() {
  std::lock_guard lock(state_mutex());
  auto& s = state();
  // A failed call uses up its number too. With three snapshots and call 1 failing, calls 0, 2 and
  // 3 give snapshots 0, 2 and 2, and snapshot 1 is never seen.
  const std::size_t call = s.tcp_snapshot_calls++;
  if (s.failed_tcp_snapshots.contains(call)) return std::nullopt;
  // Without snapshots the table is readable but empty, which is not a failure. It also keeps
  // size() - 1 below from wrapping around.
  if (s.tcp_snapshots.empty()) return std::vector<TcpSocketEntry>{};
  return s.tcp_snapshots[std::min(call, s.tcp_snapshots.size() - 1)];
}

std::vector<UdpSocketEntry> udp_table_snapshot() {
  std::lock_guard lock(state_mutex());
  return state().udp_snapshot;
}

PingResult icmp_echo_rtt(std::string_view target) {
  std::lock_guard lock(state_mutex());
  state().ping_log.emplace_back(target);
  // The target must match exactly, letter case included. It is logged above even when nothing
  // answers.
  auto it = state().pings.find(std::string(target));
  if (it == state().pings.end()) return PingResult{false, -1};
  return it->second;
}

std::string run_netsh(std::string_view a, std::string_view b, std::string_view c) {
  std::lock_guard lock(state_mutex());
  // The three words are always joined by two spaces, so an empty third word leaves a trailing
  // space that the test's key needs as well.
  std::string key = std::string(a) + " " + std::string(b) + " " + std::string(c);
  state().netsh_log.push_back(key);
  auto it = state().netsh_outputs.find(key);
  return it == state().netsh_outputs.end() ? std::string() : it->second;
}

void walk_files_by_extension(std::string_view folder, std::size_t depth,
                             const std::vector<std::string>& extensions, std::vector<std::string>& out) {
  // Depth 0 finds nothing, while 1 means files directly in the folder. Matches are appended, so
  // what the caller already collected stays.
  if (depth == 0) return;
  std::lock_guard lock(state_mutex());
  const std::string key = fake::folder_key(folder);
  auto it = fake::find_name(state().file_walks, key);
  if (it == state().file_walks.end()) return;
  for (const std::string& path : it->second)
    if (fake::depth_below(key, path) <= depth && fake::has_extension(path, extensions)) out.push_back(path);
}

std::vector<std::string> find_files_by_extension(std::string_view folder, std::size_t depth,
                                                 const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  // Called without the lock, because the walk takes it.
  walk_files_by_extension(folder, depth, extensions, out);
  return out;
}

std::vector<std::string> list_subdirectories(std::string_view folder) {
  std::lock_guard lock(state_mutex());
  auto it = fake::find_name(state().subdirectories, fake::folder_key(folder));
  if (it == state().subdirectories.end()) return {};
  return it->second;
}

std::optional<std::string> read_file_bytes(std::string_view path) {
  std::lock_guard lock(state_mutex());
  auto it = fake::find_name(state().files, path);
  if (it == state().files.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> read_regular_file(std::string_view path, std::size_t max_bytes) {
  std::lock_guard lock(state_mutex());
  auto it = fake::find_name(state().files, path);
  // The limit is inclusive: a file of exactly max_bytes is returned. A larger one looks the same
  // as a missing one.
  if (it == state().files.end() || it->second.size() > max_bytes) return std::nullopt;
  return it->second;
}

LocalTime local_time_now() {
  std::lock_guard lock(state_mutex());
  return state().now;
}

// Reads the time through the locking function, so it must not be called with the mutex held.
std::string local_timestamp() { return format_local_timestamp(local_time_now()); }

void console_init_utf8() {}

bool stderr_is_terminal() {
  std::lock_guard lock(state_mutex());
  return state().stderr_terminal;
}

std::optional<std::string> env_var(std::string_view name) {
  std::lock_guard lock(state_mutex());
  auto it = fake::find_name(state().env, name);
  if (it == state().env.end()) return std::nullopt;
  return it->second;
}

std::vector<std::optional<std::string>> command_line_arguments() {
  std::lock_guard lock(state_mutex());
  return state().arguments;
}

std::uint32_t logical_processor_count() {
  std::lock_guard lock(state_mutex());
  return state().processors;
}

std::uint16_t user_default_ui_language() {
  std::lock_guard lock(state_mutex());
  return state().ui_language;
}

std::optional<std::string> current_directory() {
  std::lock_guard lock(state_mutex());
  return state().cwd;
}

std::optional<std::string> write_whole_file(std::string_view path, std::string_view bytes) {
  std::lock_guard lock(state_mutex());
  // A set error comes before both ways of writing, so a failing write leaves neither a file nor an
  // entry in the log.
  if (state().write_error) return state().write_error;
  if (state().write_report_files) return fake::write_into_working_directory(path, bytes);
  // Kept apart from the files that can be read, so a written file cannot be read back. A second
  // write to the same path replaces the first.
  state().written_files[std::string(path)] = std::string(bytes);
  return std::nullopt;
}

void shell_open_file(std::string_view folder, std::string_view file_name) {
  std::lock_guard lock(state_mutex());
  state().opened_files.emplace_back(std::string(folder), std::string(file_name));
}

std::uint32_t current_process_id() {
  std::lock_guard lock(state_mutex());
  return state().pid;
}

}  // namespace qv
