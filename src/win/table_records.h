// Rows of the operating system's tables as the collector keeps them.
// Address texts are the shared canonical forms: no zone, no brackets.
#pragma once

#include <cstdint>
#include <string>

#include "util/address_family.h"

namespace qv {

// One row of the IPv4 or IPv6 route table.
struct RouteEntry {
  std::string destination;  // "" when the prefix family is neither IPv4 nor IPv6
  std::string next_hop;     // on-link: "0.0.0.0" or "::"
  std::uint32_t if_index = 0;
  std::uint32_t metric = 0;   // route metric alone
  AddressFamily family = AddressFamily::Unspecified;  // the queried table
  std::uint8_t prefix_length = 0;

  friend bool operator==(const RouteEntry&, const RouteEntry&) = default;
};

// Destination "0.0.0.0" (IPv4) or "::" (IPv6) with prefix length 0: the one
// default-route test.
bool is_default_route(const RouteEntry& route);
// The same test for one family.
bool is_default_route(const RouteEntry& route, AddressFamily family);

// One row of the TCP table with its owning process.
struct TcpSocketEntry {
  std::string local_address;
  std::string remote_address;  // "0.0.0.0" or "::" on listening rows
  std::uint32_t state = 0;     // MIB_TCP_STATE: 2 listen, 5 established
  std::uint32_t pid = 0;
  std::uint16_t local_port = 0;
  std::uint16_t remote_port = 0;

  friend bool operator==(const TcpSocketEntry&, const TcpSocketEntry&) = default;
};

inline constexpr std::uint32_t kTcpStateListen = 2;
inline constexpr std::uint32_t kTcpStateEstablished = 5;

// One row of the UDP table with its owning process.
struct UdpSocketEntry {
  std::string local_address;
  std::uint32_t pid = 0;
  std::uint16_t local_port = 0;

  friend bool operator==(const UdpSocketEntry&, const UdpSocketEntry&) = default;
};

// A process: the snapshot gives name and pid; the image query fills all four.
struct ProcessEntry {
  std::string name;
  std::string image_path;
  std::string command_line;
  std::uint32_t pid = 0;

  friend bool operator==(const ProcessEntry&, const ProcessEntry&) = default;
};

// Removes every trailing lower-case ".exe" (repeated; "EXE" stays).
std::string strip_exe_suffixes(std::string name);

// A present network-class device with its driver key values.
struct PnpNetDevice {
  std::string net_cfg_instance_id;  // never empty
  std::string instance_id;
  std::string service;
  std::string provider;
  std::string inf_path;
  std::string driver_version;
  std::uint32_t characteristics = 0;  // 0x1 NCF_VIRTUAL, 0x4 NCF_PHYSICAL

  friend bool operator==(const PnpNetDevice&, const PnpNetDevice&) = default;
};

inline constexpr std::uint32_t kNcfVirtual = 0x1;
inline constexpr std::uint32_t kNcfPhysical = 0x4;

}  // namespace qv
