#include "mihomo/controller_address.h"

#include "util/numbers.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

}  // namespace

std::optional<ControllerEndpoint> parse_controller_address(std::string_view text) {
  std::string_view rest = trim_unicode(text);
  if (rest.empty()) return std::nullopt;
  if (starts_with(rest, kHttps))
    rest.remove_prefix(kHttps.size());
  else if (starts_with(rest, kHttp))
    rest.remove_prefix(kHttp.size());
  rest = rest.substr(0, rest.find('/'));

  std::string_view host = rest;
  std::uint16_t port = 80;
  // The last colon is the one that counts, since a bracketed IPv6 host has colons of its own.
  if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    // An unreadable port becomes 0, so the single check for 0 below rejects it together with a
    // written 0.
    port = parse_u16(rest.substr(colon + 1)).value_or(0);
  }
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  if (port == 0) return std::nullopt;
  if (host.empty() || host == "0.0.0.0" || host == "::") host = "127.0.0.1";
  return ControllerEndpoint{std::string(host), port};
}

bool controller_address_is_https(std::string_view text) { return starts_with(trim_unicode(text), kHttps); }

}  // namespace qv
