// The real TCP and UDP tables under Wine: sockets this test opens on
// loopback appear with their addresses, ports and states. (Wine reports
// owner pid 0 for every row, so owners are not checked here.)
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/socket_tables.h"

namespace qv {
namespace {

// Winsock has to be started before the first socket call and stay up until the last socket is
// closed. A global environment wraps all tests of the program, and if its SetUp fails fatally, no
// test runs.
class Winsock : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};
// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so it must not be deleted here.
const auto* const kWinsock = ::testing::AddGlobalTestEnvironment(new Winsock);

// Closes its socket at the end of the scope, also when an ASSERT returns early. Copying is deleted
// because two owners would close the same handle twice.
struct Socket {
  SOCKET s = INVALID_SOCKET;
  explicit Socket(SOCKET value) : s(value) {}
  ~Socket() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

// A socket bound to the address with a port the system picks; returns that port (0 on failure).
std::uint16_t bind_any_port(SOCKET s, int family, const char* address) {
  // Large enough for either family's address. The zeroed storage also leaves the port at 0, which
  // asks the system to pick one.
  sockaddr_storage storage{};
  int length = 0;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, address, &a->sin_addr);
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    inet_pton(AF_INET6, address, &a->sin6_addr);
    length = sizeof *a;
    // Must be set before bind. It keeps the IPv6 socket to IPv6 traffic, so its table row stands
    // for that family alone.
    DWORD only = 1;
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only);
  }
  if (bind(s, reinterpret_cast<sockaddr*>(&storage), length) != 0) return 0;
  // bind does not write the chosen port back into the storage, so it is asked for here. The port
  // comes in network byte order and is converted before it is returned.
  int got = sizeof storage;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&storage), &got) != 0) return 0;
  return ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                 : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

std::string describe(const std::vector<TcpSocketEntry>& rows) {
  std::string out;
  for (const TcpSocketEntry& r : rows)
    out += r.local_address + ":" + std::to_string(r.local_port) + " -> " + r.remote_address + ":" +
           std::to_string(r.remote_port) + " state " + std::to_string(r.state) + " pid " + std::to_string(r.pid) + "\n";
  return out;
}

// The owner's pid is left out of the comparison, so the 0 in the wanted rows matches any owner.
bool has_row(const std::vector<TcpSocketEntry>& rows, const TcpSocketEntry& wanted) {
  return std::any_of(rows.begin(), rows.end(), [&](const TcpSocketEntry& r) {
    return r.local_address == wanted.local_address && r.local_port == wanted.local_port &&
           r.remote_address == wanted.remote_address && r.remote_port == wanted.remote_port && r.state == wanted.state;
  });
}

TEST(SocketTables, ListenersAndAConnectionOfBothFamiliesWithTheirAddressesAndPorts) {
  Socket listen4(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  const std::uint16_t port4 = bind_any_port(listen4.s, AF_INET, "127.0.0.1");
  ASSERT_NE(port4, 0);
  ASSERT_EQ(listen(listen4.s, 4), 0);

  Socket listen6(socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
  const std::uint16_t port6 = bind_any_port(listen6.s, AF_INET6, "::1");
  // Without IPv6 loopback the whole test is skipped, including its IPv4 checks.
  if (port6 == 0) GTEST_SKIP() << "no IPv6 loopback in this namespace";
  ASSERT_EQ(listen(listen6.s, 4), 0);

  // One connection to the IPv4 listener: both of its ends are rows.
  Socket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port4);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  // The connection completes through the listener's backlog before accept is called, so one thread
  // can play both ends without blocking itself.
  ASSERT_EQ(connect(client.s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  sockaddr_in from{};
  int from_length = sizeof from;
  // connect gave the client a port of the system's choice, which is needed to recognise its row.
  ASSERT_EQ(getsockname(client.s, reinterpret_cast<sockaddr*>(&from), &from_length), 0);
  const std::uint16_t client_port = ntohs(from.sin_port);
  Socket accepted(accept(listen4.s, nullptr, nullptr));
  ASSERT_NE(accepted.s, INVALID_SOCKET);

  // Taken while all four sockets are still open; they close only at the end of the test.
  const std::optional<std::vector<TcpSocketEntry>> snapshot = tcp_table_snapshot();
  ASSERT_TRUE(snapshot.has_value()) << "the TCP table could be read";
  const std::vector<TcpSocketEntry>& rows = *snapshot;
  EXPECT_TRUE(has_row(rows, {"127.0.0.1", "0.0.0.0", kTcpStateListen, 0, port4, 0})) << describe(rows);
  EXPECT_TRUE(has_row(rows, {"::1", "::", kTcpStateListen, 0, port6, 0})) << describe(rows);
  // One connection gives two rows with the ports swapped. With the listener on 50000 and the
  // client on 50001, they are 50001 to 50000 and 50000 to 50001.
  EXPECT_TRUE(has_row(rows, {"127.0.0.1", "127.0.0.1", kTcpStateEstablished, 0, client_port, port4})) << describe(rows);
  EXPECT_TRUE(has_row(rows, {"127.0.0.1", "127.0.0.1", kTcpStateEstablished, 0, port4, client_port})) << describe(rows);

  // IPv4 rows come before IPv6 rows.
  const auto first_v6 = std::find_if(rows.begin(), rows.end(),
                                     [](const TcpSocketEntry& r) { return r.local_address.find(':') != std::string::npos; });
  // From the first address with a colon to the end, no address may lack one. An IPv4 row after an
  // IPv6 row would fail this.
  EXPECT_TRUE(std::none_of(first_v6, rows.end(),
                           [](const TcpSocketEntry& r) { return r.local_address.find(':') == std::string::npos; }))
      << describe(rows);
}

TEST(SocketTables, BoundUdpSocketsOfBothFamilies) {
  Socket udp4(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  const std::uint16_t port4 = bind_any_port(udp4.s, AF_INET, "127.0.0.1");
  ASSERT_NE(port4, 0);
  Socket udp6(socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP));
  // A bound UDP socket is in the table without a listen call. If this bind fails, only the IPv6
  // check below is left out.
  const std::uint16_t port6 = bind_any_port(udp6.s, AF_INET6, "::1");

  const std::vector<UdpSocketEntry> rows = udp_table_snapshot();
  const auto has = [&](const char* address, std::uint16_t port) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const UdpSocketEntry& r) { return r.local_address == address && r.local_port == port; });
  };
  EXPECT_TRUE(has("127.0.0.1", port4));
  if (port6 != 0) {
    EXPECT_TRUE(has("::1", port6));
  }
}

TEST(SocketTables, ManyListenersAreAllRead) {
  // A table of a few hundred rows, each of them read.
  std::vector<std::unique_ptr<Socket>> sockets;
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < 200; ++i) {
    // Held by pointer because Socket can be neither copied nor moved, while the vector moves its
    // elements as it grows. Keeping them there also holds every listener open until the snapshot.
    auto s = std::make_unique<Socket>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    const std::uint16_t port = bind_any_port(s->s, AF_INET, "127.0.0.1");
    ASSERT_NE(port, 0);
    ASSERT_EQ(listen(s->s, 1), 0);
    ports.push_back(port);
    sockets.push_back(std::move(s));
  }
  const std::optional<std::vector<TcpSocketEntry>> snapshot = tcp_table_snapshot();
  ASSERT_TRUE(snapshot.has_value()) << "the TCP table could be read";
  const std::vector<TcpSocketEntry>& rows = *snapshot;
  // Each port is looked up on its own, so a table cut short shows which listeners are lost.
  for (std::uint16_t port : ports)
    EXPECT_TRUE(has_row(rows, {"127.0.0.1", "0.0.0.0", kTcpStateListen, 0, port, 0})) << port;
}

}  // namespace
}  // namespace qv
