// The address texts every module compares (adapter and socket tables, proxy
// settings typed by a user, command lines, DNS answers), the controller
// address of a core's configuration, and socket addresses given as bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mihomo/controller_address.h"
#include "util/ip_address.h"
#include "util/unicode_text.h"
#include "win/win_decode.h"

// Parses the text once and holds the other address helpers to that result, so a disagreement
// between any of them shows up as a failed check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qv::fuzz::as_text(data, size);

  const auto address = qv::parse_ip_literal(text);
  const std::string normal = qv::normalize_address(text);
  if (address) {
    const std::string canonical = qv::format_ip(*address);
    // Formatting must lose nothing: the canonical text parses back to the same address, and
    // normalizing is stable when repeated.
    FUZZ_CHECK(qv::parse_ip_literal(canonical) == address);
    FUZZ_CHECK(qv::normalize_address(canonical) == normal);
    FUZZ_CHECK(qv::normalize_address(normal) == normal);
    FUZZ_CHECK(qv::same_address(text, canonical));
    FUZZ_CHECK(qv::is_unspecified_address(text) == (normal == "0.0.0.0" || normal == "::"));
    if (!address->v6) FUZZ_CHECK(qv::is_loopback_host(text) == (address->bytes[0] == 127));
    // Holds in one direction only: a fake address must start with 198 or fdfe:, but such a start
    // does not make an address fake.
    FUZZ_CHECK(!qv::is_fake_ip(text) || (!address->v6 ? address->bytes[0] == 198 : canonical.rfind("fdfe:", 0) == 0));
  } else {
    FUZZ_CHECK(!qv::is_fake_ip(text));
    // Without a literal, only this exact lower-case spelling is loopback.
    FUZZ_CHECK(qv::is_loopback_host(text) == (text == "localhost"));
  }
  if (qv::is_valid_utf8(text)) FUZZ_CHECK(qv::is_valid_utf8(normal));

  const std::string host_port = qv::format_host_port(text, 7890);
  FUZZ_CHECK(text.empty() ? host_port.empty() : host_port.size() > text.size());

  if (const auto controller = qv::parse_controller_address(text)) {
    // The empty host is ruled out first because front() and back() below need a character.
    FUZZ_CHECK(controller->port != 0 && !controller->host.empty());
    FUZZ_CHECK(controller->host.front() != '[' && controller->host.back() != ']');
    FUZZ_CHECK(controller->host != "0.0.0.0" && controller->host != "::");
  }

  const std::span<const std::uint8_t> raw(data, size);
  if (const auto socket = qv::socket_address_from_bytes(raw)) {
    const std::uint16_t family = qv::socket_address_family(raw);
    FUZZ_CHECK(socket->address.v6 == (family == qv::kFamilyIpv6));
    // Input shorter than its family's structure must have been refused, not read past its end.
    FUZZ_CHECK(size >= (socket->address.v6 ? qv::kSockaddrIpv6Size : qv::kSockaddrIpv4Size));
  }
  return 0;
}
