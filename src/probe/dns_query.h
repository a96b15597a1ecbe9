// DNS A query over UDP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

struct DnsProbeResult {
  std::string address;          // first IPv4 answer, "" when none
  std::int64_t elapsed_ms = -1;  // -1 when no usable reply arrived
  bool ok = false;              // address is not ""

  friend bool operator==(const DnsProbeResult&, const DnsProbeResult&) = default;
};

// One A query for the probe host name to the resolver on UDP port 53.
DnsProbeResult dns_query_a(std::string_view resolver, std::uint32_t timeout_ms);

// The same query for any name and port (tests answer on a port of their own).
DnsProbeResult dns_query_a_at(std::string_view resolver, std::uint16_t port, std::string_view name,
                              std::uint32_t timeout_ms);

// The position after the DNS name that starts at pos (pointers end a name
// and are not followed); may lie beyond the packet.
std::size_t dns_skip_name(const std::uint8_t* packet, std::size_t length, std::size_t pos);

}  // namespace qv
