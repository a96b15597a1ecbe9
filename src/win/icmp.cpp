/*
 * Sends one ICMP echo and blocks until it is answered or fails, giving the outcome as a
 * PingResult. The target text is parsed as an address literal first, and its family picks the IPv4
 * or the IPv6 path. Both paths open a handle, send, close the handle and copy the reply out of a
 * local buffer, so no state is kept between calls.
 */
#include "win/icmp.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "util/ip_address.h"
#include "util/numbers.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

constexpr DWORD kReplyBufferSize = 256;
char kEchoData[] = "qv";
// Leaves out the terminating NUL of the array.
constexpr WORD kEchoDataSize = 2;

// ICMPV6_ECHO_REPLY (the MinGW headers lack it): the replying address as an
// IPV6_ADDRESS_EX, then the status and the echo time.
struct Echo6Reply {
  // Plain bytes, because IPV6_ADDRESS_EX is packed to 26 bytes while the status starts at offset
  // 28.
  unsigned char address[28];
  ULONG Status;
  unsigned int RoundTripTime;
};
static_assert(offsetof(Echo6Reply, Status) == 28 && offsetof(Echo6Reply, RoundTripTime) == 32);

// The interface index after "%" (trimmed, one bracket pair removed first);
// 0 when there is none or it is not a decimal number.
ULONG zone_index(std::string_view target) {
  // For "[fe80::1%12]" the brackets go first, so the text after the percent sign is "12" and not
  // "12]"; "fe80::1%eth0" gives 0.
  std::string_view text = trim_unicode(target);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  const std::size_t percent = text.find('%');
  if (percent == std::string_view::npos) return 0;
  return parse_u32(text.substr(percent + 1)).value_or(0);
}

// A reply can be counted and still carry an error status, such as an unreachable destination, so
// both are tested. A round trip of 0 ms is a success.
PingResult first_reply(DWORD replies, ULONG status, ULONG round_trip) {
  if (replies == 0 || status != IP_SUCCESS) return PingResult{false, -1};
  return PingResult{true, static_cast<std::int64_t>(round_trip)};
}

PingResult echo_v4(const IpAddress& target) {
  const HANDLE handle = IcmpCreateFile();
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return PingResult{false, -1};
  IPAddr destination;
  std::memcpy(&destination, target.bytes.data(), 4);  // network order
  alignas(8) unsigned char reply[kReplyBufferSize] = {};
  const DWORD replies =
      IcmpSendEcho(handle, destination, kEchoData, kEchoDataSize, nullptr, reply, kReplyBufferSize, kEchoTimeoutMs);
  IcmpCloseHandle(handle);
  if (replies == 0) return PingResult{false, -1};
  ICMP_ECHO_REPLY first;
  std::memcpy(&first, reply, sizeof first);
  return first_reply(replies, first.Status, first.RoundTripTime);
}

PingResult echo_v6(const IpAddress& target, ULONG scope) {
  const HANDLE handle = Icmp6CreateFile();
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return PingResult{false, -1};
  // The address stays all zero, the unspecified address, which leaves the choice of source to the
  // system.
  sockaddr_in6 source{};
  source.sin6_family = AF_INET6;
  sockaddr_in6 destination{};
  destination.sin6_family = AF_INET6;
  std::memcpy(&destination.sin6_addr, target.bytes.data(), 16);
  destination.sin6_scope_id = scope;
  alignas(8) unsigned char reply[kReplyBufferSize] = {};
  // With no event and no completion routine, the call returns only after a reply, a failure or the
  // timeout.
  const DWORD replies = Icmp6SendEcho2(handle, nullptr, nullptr, nullptr, &source, &destination, kEchoData,
                                       kEchoDataSize, nullptr, reply, kReplyBufferSize, kEchoTimeoutMs);
  IcmpCloseHandle(handle);
  if (replies == 0) return PingResult{false, -1};
  Echo6Reply first;
  std::memcpy(&first, reply, sizeof first);
  return first_reply(replies, first.Status, first.RoundTripTime);
}

}  // namespace

PingResult icmp_echo_rtt(std::string_view target) {
  // Only address literals are pinged; a host name is never resolved here.
  const auto address = parse_ip_literal(target);
  if (!address) return PingResult{false, -1};
  return address->v6 ? echo_v6(*address, zone_index(target)) : echo_v4(*address);
}

}  // namespace qv
