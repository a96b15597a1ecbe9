#include "win/table_records.h"

namespace qv {

bool is_default_route_v4(const RouteEntry& route) {
  return route.family == 2 && route.destination == "0.0.0.0" && route.prefix_length == 0;
}

bool is_default_route_v6(const RouteEntry& route) {
  return route.family == 23 && route.destination == "::" && route.prefix_length == 0;
}

bool is_default_route(const RouteEntry& route) {
  return is_default_route_v4(route) || is_default_route_v6(route);
}

std::string strip_exe_suffixes(std::string name) {
  constexpr std::string_view suffix = ".exe";
  while (name.size() >= suffix.size() &&
         std::string_view(name).substr(name.size() - suffix.size()) == suffix) {
    name.resize(name.size() - suffix.size());
  }
  return name;
}

}  // namespace qv
