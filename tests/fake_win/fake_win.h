// A fake of the Windows query layer for native tests. Every function of the
// src/win headers is answered from this state, which a test fills first
// (fake::reset() gives the empty state). Calls that probe are logged.
// Registry keys and value names, environment names and paths are found as
// the system finds them, whatever the letter case of their ASCII letters.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/adapters.h"
#include "win/icmp.h"
#include "win/local_time.h"
#include "win/services.h"
#include "win/table_records.h"

namespace qv::fake {

struct RegValue {
  std::optional<std::uint32_t> dword;  // what reg_read_dword gives
  std::optional<std::string> text;     // what reg_read_string gives
};

// A value as the registry stores it: both readings follow the real rules
// (a string "1" reads as the number 49, a QWORD as no number, a DWORD as its
// decimal text).
RegValue reg_value_from_data(std::uint32_t type, const std::vector<std::uint8_t>& data);
// REG_SZ of the text with its terminating 0 unit, as the system writes it.
RegValue reg_sz_value(std::string_view text);
RegValue reg_dword_value(std::uint32_t value);

struct RegKeyData {
  std::map<std::string, RegValue> values;
  std::vector<std::pair<std::string, std::string>> value_texts;  // reg_enum_value_texts
};

struct WinState {
  // adapters and routes
  std::vector<Adapter> adapters;
  std::map<std::string, BestRoute> best_routes;  // keyed by format_ip of the destination
  std::vector<RouteEntry> routes;
  std::vector<PnpNetDevice> pnp_devices;

  // processes and services
  std::vector<ProcessEntry> process_snapshot;
  std::map<std::uint32_t, ProcessEntry> process_images;  // query_process_image
  std::map<std::uint32_t, std::vector<ServiceEntry>> services;  // by type mask

  // registry: "HKLM\\path" or "HKCU\\path" (as given) -> key
  std::map<std::string, RegKeyData> registry;

  // sockets: one entry per snapshot call; the last one repeats
  std::vector<std::vector<TcpSocketEntry>> tcp_snapshots;
  std::set<std::size_t> failed_tcp_snapshots;  // calls (from 0) whose table cannot be read
  std::vector<UdpSocketEntry> udp_snapshot;

  // probes: unknown targets do not answer
  std::map<std::string, PingResult> pings;

  // commands: "a b c" -> output
  std::map<std::string, std::string> netsh_outputs;

  // files
  std::map<std::string, std::string> files;  // path -> bytes
  // folder -> files below it at any depth; a walk keeps those within its
  // depth whose extension it asks for
  std::map<std::string, std::vector<std::string>> file_walks;
  std::map<std::string, std::vector<std::string>> subdirectories;

  // process-level facilities
  std::map<std::string, std::string> env;
  std::vector<std::optional<std::string>> arguments{std::string("quorvel.exe")};
  std::uint32_t processors = 8;
  std::uint16_t ui_language = 0x0409;
  LocalTime now{2025, 2, 3, 7, 5, 9};
  bool stderr_terminal = false;
  std::optional<std::string> cwd = std::string("C:\\work");
  std::optional<std::string> write_error;  // set: write_whole_file fails with it
  std::uint32_t pid = 4242;

  // A described host run by the host runner: what the system would work out
  // itself, and the one file it really writes.
  bool best_routes_from_table = false;  // an unlisted destination: select_best_route over routes and adapters
  bool write_report_files = false;      // write_whole_file writes the file's name into the working directory

  // logs, filled by the fake
  std::vector<std::string> ping_log;
  std::vector<std::string> netsh_log;
  std::map<std::string, std::string> written_files;
  std::vector<std::pair<std::string, std::string>> opened_files;  // folder, name
  std::size_t tcp_snapshot_calls = 0;
  int open_keys = 0;
};

WinState& state();
std::mutex& state_mutex();  // held by the fake around every access from probes
void reset();

}  // namespace qv::fake
