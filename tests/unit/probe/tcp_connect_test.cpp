#include "probe/tcp_connect.h"

#include <gtest/gtest.h>

#include "tests/unit/probe/test_servers.h"

namespace qv {
namespace {


TEST(ResolveHostPort, AddressLiteralsAreTakenAsTheyAre) {
  struct Case {
    std::string host;
    std::string address;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", "127.0.0.1"}, {"[::1]", "::1"},         {"::1", "::1"},
      {"[[::1]]", "::1"},         {"]127.0.0.1[", "127.0.0.1"}, {"[2001:DB8::1]", "2001:db8::1"},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_host_port(c.host, 8080);
    ASSERT_TRUE(resolved.has_value()) << c.host;
    EXPECT_EQ(format_ip(resolved->ip), c.address) << c.host;
    EXPECT_EQ(resolved->port, 8080) << c.host;
  }
}

// Names are resolved in the lab's "lan" scenario, whose resolver is a
// simulated host (tests/wine/probe_lan_test.cpp); here nothing may leave
// the machine, so only the empty name is tried: it is never looked up.
TEST(ResolveHostPort, AnEmptyNameIsNoHost) {
  EXPECT_FALSE(resolve_host_port("", 80).has_value());
}

TEST(TcpConnect, ReachesAListenerThatNeverSpeaks) {
  testing::TcpTestServer silent([](const testing::TcpExchange&) {}, "127.0.0.1", /*accept=*/false);
  const auto start = std::chrono::steady_clock::now();
  TcpConnection connection = tcp_connect_timeout("127.0.0.1", silent.port(), 900);
  EXPECT_LT(testing::ms_since(start), 900);
  ASSERT_TRUE(connection.ok()) << connection.error;
  const auto local = socket_local_ip(connection.stream);
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(format_ip(*local), "127.0.0.1");
}

TEST(TcpConnect, AClosedPortFailsWellWithinTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  TcpConnection connection = tcp_connect_timeout("127.0.0.1", testing::closed_port(), 1400);
  EXPECT_LT(testing::ms_since(start), 1000);
  EXPECT_FALSE(connection.ok());
  EXPECT_EQ(connection.error, "connect failed");
}

TEST(TcpConnect, ResolutionFailureAndAZeroLimitFail) {
  EXPECT_EQ(tcp_connect_timeout("", 80, 500).error, "resolve failed");
  testing::TcpTestServer server([](const testing::TcpExchange&) {});
  TcpConnection zero = tcp_connect_timeout("127.0.0.1", server.port(), 0);
  EXPECT_FALSE(zero.ok());
}

TEST(TcpConnect, GivesUpAtItsLimitWhenTheHandshakeIsNotAnswered) {
  // A listener whose queue is full drops new handshakes unanswered. Fill it
  // and the next connect has to wait out its own limit.
  testing::TcpTestServer full([](const testing::TcpExchange&) {}, "127.0.0.1", /*accept=*/false);
  std::vector<TcpConnection> held;
  bool timed_out = false;
  for (int i = 0; i < 32 && !timed_out; ++i) {
    const auto start = std::chrono::steady_clock::now();
    TcpConnection connection = tcp_connect_timeout("127.0.0.1", full.port(), 300);
    const auto took = testing::ms_since(start);
    if (connection.ok()) {
      held.push_back(std::move(connection));
      continue;
    }
    timed_out = true;
    EXPECT_GE(took, 250);
    EXPECT_LT(took, 1500);
  }
  EXPECT_TRUE(timed_out);
}

TEST(SocketLayer, MovingASocketHandsOverTheHandle) {
  Socket a = open_socket(false, SocketType::datagram);
  ASSERT_TRUE(a.valid());
  const NativeSocket handle = a.native();
  Socket b = std::move(a);
  EXPECT_FALSE(a.valid());
  EXPECT_EQ(b.native(), handle);
  Socket c;
  c = std::move(b);
  EXPECT_EQ(c.native(), handle);
  c.close();
  EXPECT_FALSE(c.valid());
}

}  // namespace
}  // namespace qv
