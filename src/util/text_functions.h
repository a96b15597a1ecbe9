// Small shared functions: link speeds, HTML escaping, identifier slugs,
// echo times, list lookups and address-text filters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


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

// "{} ms" for a reachable target with a time of 0 or more, else "T/O".
std::string latency_text(bool reachable, std::int64_t ms);

// Exact, case-sensitive membership.
bool list_contains_str(const std::vector<std::string>& list, std::string_view text);

// The IPv6 address texts that begin with none of "::1", "fe80", "fc", "fd".
std::vector<std::string> next_global_ipv6(const std::vector<std::pair<std::string, std::uint8_t>>& addresses);

// The texts without ":" (the IPv4 addresses of a mixed list).
std::vector<std::string> next_without_colon(const std::vector<std::string>& texts);

}  // namespace qv
