// Small shared functions: link speeds, HTML escaping, identifier slugs,
// media names, echo times, list lookups and filters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "facts/physical_records.h"
#include "win/adapters.h"

namespace qv {

// "0 bps", "999 bps", "1.5 Kbps", "1 Gbps", "866.7 Mbps", "18446744.1 Tbps":
// the largest unit not above the value; a whole number when the quotient is
// within 1e-9 of one, else one decimal correctly rounded (ties to even).
std::string format_bitrate(std::uint64_t bits_per_second);

// "&", "<", ">", '"' and "'" as entities; everything else unchanged.
std::string html_escape(std::string_view text);

// An id part: ASCII letters, digits and "-" kept, every run of other
// characters one "_", no "_" at either end.
std::string slug_identifier(std::string_view text);

// "802.3", "Native 802.11", "Loopback", "IP" or "IfType {}" for the
// adapter's interface type.
std::string media_type_name(const Adapter& adapter);

// "{} ms" for a reachable target with a time of 0 or more, else "T/O".
std::string latency_text(bool reachable, std::int64_t ms);

// Exact, case-sensitive membership.
bool list_contains_str(const std::vector<std::string>& list, std::string_view text);

// The first adapter with the interface index; nullptr when there is none.
const Adapter* find_adapter_by_ifindex(const std::vector<Adapter>& adapters, std::uint32_t if_index);

// The IPv6 address texts that begin with none of "::1", "fe80", "fc", "fd".
std::vector<std::string> next_global_ipv6(const std::vector<std::pair<std::string, std::uint8_t>>& addresses);

// The texts without ":" (the IPv4 addresses of a mixed list).
std::vector<std::string> next_without_colon(const std::vector<std::string>& texts);

// The first candidate per interface index and gateway, in input order.
std::vector<PhysicalCandidate> dedup_physical_candidates(const std::vector<PhysicalCandidate>& candidates);

}  // namespace qv
