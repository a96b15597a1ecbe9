// Proxy-core candidate processes with their sockets, configuration and
// controller data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "facts/listener_records.h"
#include "mihomo/core_config.h"
#include "win/table_records.h"

namespace qv {

// The command line keeps no secret: the value of a "secret" option (as the
// core reads it), and every other copy of that value and of the secret the
// core was asked with, reads "***".
struct ProcessSockets {
  std::string name;
  std::string image_path;
  std::string command_line;
  std::vector<TcpSocketEntry> listeners;
  std::vector<UdpSocketEntry> udp_sockets;
  std::uint32_t pid = 0;

  friend bool operator==(const ProcessSockets&, const ProcessSockets&) = default;
};

// A proxy core with what its controller answered. The "/connections"
// entries stay the controller's JSON values; the JSON type is only declared
// here, so that only the files that read controller data include
// <nlohmann/json.hpp>. For the same reason a CoreInfo is made, copied and
// destroyed in facts/core_records.cpp.
struct CoreInfo {
  CoreInfo();
  CoreInfo(const CoreInfo&);
  CoreInfo(CoreInfo&&) noexcept;
  CoreInfo& operator=(const CoreInfo&);
  CoreInfo& operator=(CoreInfo&&) noexcept;
  ~CoreInfo();

  std::string name;
  std::string image_path;
  ProcessSockets process;
  std::string api_endpoint;  // "http://{host}:{port}" of the answering controller
  std::vector<nlohmann::json> connections;
  // The reply ended inside its list: the entries before the cut are kept,
  // and this many of the list's elements were read.
  std::optional<std::size_t> connections_cut_at;
  std::vector<ConfiguredProxy> proxies;  // complete entries served by this host
  std::string tun_stack;
  std::string find_process_mode;
  std::string config_path;
  std::vector<ListenerAssessment> assessments;
  std::uint32_t pid = 0;
  bool is_mihomo = false;
  bool api_ok = false;
};

}  // namespace qv
