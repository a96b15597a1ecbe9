// The plain-text summary printed after the report is rendered: adapters,
// addresses, DNS servers, proxy settings, default routes and the selected
// egress, proxy-like processes, listening ports, gateway and internet
// reachability, and the campus targets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "facts/facts.h"

namespace qv {

// One IPv4 default route as the "default egress" section lists it.
struct DefaultRouteRow {
  std::string marker;        // ">>" on the one route the egress leaves by, else ""
  std::string adapter_name;  // "" when no adapter has the route's index
  std::string next_hop;      // as stored in the route
  std::uint32_t effective_metric = 0;  // adapter's IPv4 metric + route metric
  std::uint32_t if_index = 0;

  friend bool operator==(const DefaultRouteRow&, const DefaultRouteRow&) = default;
};

// Appends sections 1 to 11 with 6b to out. Section 7 asks the system for
// each listed process's image path; everything else comes from facts.
void print_console_summary(const Facts& facts, std::string& out);

// An empty line, a rule of 30 "=", two blanks and the title, another rule.
void print_section_heading(std::string_view title, std::string& out);

// "OK\n" or "FAIL\n": ends the line that a label started.
void print_ok_fail(bool ok, std::string& out);

// One row per IPv4 default route, in route-list order (unsorted).
std::vector<DefaultRouteRow> next_ipv4_default_egress(const Facts& facts);

}  // namespace qv
