// Whether a real connection leaves where the route table says it does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ip_address.h"
#include "win/adapters.h"

namespace qv {

struct RouteSourceCheck {
  std::string target;         // "1.1.1.1:443"
  std::string local_address;  // "" without a readable local address
  std::uint32_t route_if_index = 0;
  std::uint32_t actual_if_index = 0;
  bool connected = false;
  bool mismatch = false;

  friend bool operator==(const RouteSourceCheck&, const RouteSourceCheck&) = default;
};

// The system's best route toward 1.1.1.1, then a 900 ms connect to its
// port 443 (nothing is sent), its local address and the adapter that owns
// it. Blocking; the collector runs it on a thread of its own.
RouteSourceCheck route_source_probe();

// The probe's check; absent when the probe ended by an exception (in
// practice out of memory): the thread then ends without a result and the
// collector keeps the empty check instead of ending the process.
std::optional<RouteSourceCheck> route_source_result_of(RouteSourceCheck (*probe)());

// What the probe saw, read into the check: the best route asked before the
// connect, whether the connect succeeded, the connection's local address
// (absent when unreadable) and the adapters listed after it. A mismatch
// needs a connection and two known interfaces that differ.
RouteSourceCheck decide_route_source(const std::optional<BestRoute>& best_route, bool connected,
                                     const std::optional<IpAddress>& local_address,
                                     const std::vector<Adapter>& adapters);

// same_address of the address's text and the text.
bool ip_equals_address_text(const IpAddress& address, std::string_view text);

}  // namespace qv
