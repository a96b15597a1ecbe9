// What the listener probes send, where they send it, and how the first
// answer to an HTTP CONNECT request is read. Pure: the probes themselves
// are in probe/listener_probes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win/table_records.h"

namespace qv {

// Time limit of each step of a probe: the connect, each write, each read.
inline constexpr std::uint16_t kSocks5ProbeTimeoutMs = 140;
inline constexpr std::uint16_t kHttpConnectProbeTimeoutMs = 180;

// Version 5, one method offered, method 0 (no authentication).
inline constexpr std::string_view kSocks5Greeting{"\x05\x01\x00", 3};
// A tunnel request toward the discard port of the listener's own machine:
// no user data ever follows it.
inline constexpr std::string_view kHttpConnectRequest =
    "CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nProxy-Connection: close\r\n\r\n";
// Only the first read of at most this many bytes is judged.
inline constexpr std::size_t kHttpConnectReadLimit = 768;

// The three answers that mark an HTTP CONNECT proxy; absent for any other.
using HttpConnectVerdict = std::optional<std::string>;
inline constexpr std::string_view kConnect407 = "HTTP CONNECT / 407";
inline constexpr std::string_view kConnectProxyAgent = "HTTP CONNECT / Proxy-Agent";
inline constexpr std::string_view kConnectEstablished = "HTTP CONNECT / established";

// The address a probe of this listener connects to: its own address when
// that is a loopback host, else the loopback address of its family ("::1"
// for a text with ":", "127.0.0.1" otherwise). A listener bound to a
// wildcard or to a LAN address of this machine is thus reached through
// loopback: a probe never leaves the machine.
std::string listener_probe_host(const TcpSocketEntry& listener);

// Judges the bytes of the first read: lower-cased, split into trimmed lines.
// A status line "http/… 407" or a "proxy-agent:" line, whichever comes
// first, decides; otherwise the first "http/… 200" status line gives
// "established" when the text mentions "connect" anywhere, else absent.
HttpConnectVerdict classify_http_connect_reply(std::string_view bytes);

}  // namespace qv
