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

std::string format_bitrate(std::uint64_t bits_per_second);
std::string html_escape(std::string_view text);
std::string slug_identifier(std::string_view text);
std::string media_type_name(const Adapter& adapter);
std::string latency_text(bool reachable, std::int64_t ms);
bool list_contains_str(const std::vector<std::string>& list, std::string_view text);
const Adapter* find_adapter_by_ifindex(const std::vector<Adapter>& adapters, std::uint32_t if_index);
std::vector<std::string> next_global_ipv6(const std::vector<std::pair<std::string, std::uint8_t>>& addresses);
std::vector<std::string> next_without_colon(const std::vector<std::string>& texts);
std::vector<PhysicalCandidate> dedup_physical_candidates(const std::vector<PhysicalCandidate>& candidates);

}  // namespace qv
