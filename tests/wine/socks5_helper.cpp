// A SOCKS5 server for the listener tests under Wine: listens on 127.0.0.1
// (a free port), prints "{port} {pid}" on one line of standard output, then
// answers every greeting with 05 00 (no authentication) and closes. Ends
// after two minutes.
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "probe/socket.h"
#include "util/ip_address.h"

int main() {
  using Clock = std::chrono::steady_clock;
  qv::Socket listener = qv::listen_on(qv::SocketEndpoint{*qv::parse_ip_literal("127.0.0.1"), 0, 0}, 16);
  const auto local = qv::socket_local_address(listener);
  if (!local) return 1;
  std::printf("%u %lu\n", static_cast<unsigned>(local->port), static_cast<unsigned long>(GetCurrentProcessId()));
  std::fflush(stdout);
  const auto end = Clock::now() + std::chrono::minutes(2);
  while (Clock::now() < end) {
    qv::Socket client = qv::accept_within(listener, 200);
    if (!client.valid()) continue;
    std::uint8_t greeting[3];
    std::size_t got = 0;
    while (got < sizeof greeting) {
      const std::ptrdiff_t n = qv::receive_some(client, greeting + got, sizeof greeting - got, 1000);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == sizeof greeting && greeting[0] == 0x05) qv::send_all(client, std::string_view("\x05\x00", 2));
  }
  return 0;
}
