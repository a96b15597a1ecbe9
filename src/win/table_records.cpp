/*
 * Recognizes default routes by exact address text and strips executable suffixes from names.
 */
#include "win/table_records.h"

namespace qv {

bool is_default_route(const RouteEntry& route, AddressFamily family) {
  if (route.family != family || route.prefix_length != 0) return false;
  if (family == AddressFamily::IPv4) return route.destination == "0.0.0.0";
  if (family == AddressFamily::IPv6) return route.destination == "::";
  return false;
}

bool is_default_route(const RouteEntry& route) { return is_default_route(route, route.family); }

std::string strip_exe_suffixes(std::string name) {
  constexpr std::string_view suffix = ".exe";
  // "a.exe.exe" becomes "a", and ".exe" alone becomes empty.
  while (name.size() >= suffix.size() &&
         std::string_view(name).substr(name.size() - suffix.size()) == suffix) {
    name.resize(name.size() - suffix.size());
  }
  return name;
}

}  // namespace qv
