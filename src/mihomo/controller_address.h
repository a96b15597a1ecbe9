// A proxy core's controller address, as its configuration or command line
// writes it ("127.0.0.1:9090", ":9090", "http://[::1]:9090/ui").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct ControllerEndpoint {
  std::string host;  // without brackets; an all-addresses bind reads as "127.0.0.1"
  std::uint16_t port = 0;  // never 0

  friend bool operator==(const ControllerEndpoint&, const ControllerEndpoint&) = default;
};

// Trimmed; an "http://" or "https://" in front and everything from the first
// "/" after it cut away; host and port split at the last ":" (port 80
// without one). A host of "0.0.0.0", "::" or nothing (":9090" binds every
// address) becomes "127.0.0.1". Absent for an empty text and for a port
// that is no number from 1 to 65535.
std::optional<ControllerEndpoint> parse_controller_address(std::string_view text);

// True when the text names its controller with "https://": such a
// controller is still asked in plain HTTP, so it never gets the secret.
bool controller_address_is_https(std::string_view text);

}  // namespace qv
