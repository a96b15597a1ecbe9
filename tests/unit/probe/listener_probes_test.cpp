// The SOCKS5 and HTTP CONNECT probes against listeners this test starts on
// loopback: the bytes each probe sends and how it judges what comes back.
#include "probe/listener_probes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/unit/probe/test_servers.h"

namespace qv {
namespace {

using testing::ScriptedListener;
using testing::Then;

// Builds a listening row of the socket table. Tests vary the bound address and the port, from
// which the probes work out where to connect; the remaining fields are fixed.
TcpSocketEntry listener_row(std::string local_address, std::uint16_t port) {
  return TcpSocketEntry{std::move(local_address), "0.0.0.0", kTcpStateListen, 4321, port, 0};
}

const std::string kGreeting(kSocks5Greeting);
const std::string kConnectRequest(kHttpConnectRequest);

TEST(ListenerProbeTarget, IsTheListenersLoopbackOrTheLoopbackOfItsFamily) {
  struct Case {
    const char* bound;
    const char* probed;
  };
  const Case cases[] = {
      {"0.0.0.0", "127.0.0.1"}, {"::", "::1"},           {"127.0.0.2", "127.0.0.2"},
      {"127.0.0.1", "127.0.0.1"}, {"::1", "::1"},        {"192.168.1.5", "127.0.0.1"},
      {"fe80::1", "::1"},       {"2001:db8::5", "::1"}, {"", "127.0.0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(listener_probe_host(listener_row(c.bound, 7890)), c.probed) << c.bound;
}

TEST(ListenerProbeRequests, AreExactlyTheFixedGreetings) {
  // Version 5, one method offered, method 0 for no authentication. The length is given because the
  // last byte is zero.
  EXPECT_EQ(kGreeting, std::string("\x05\x01\x00", 3));
  // The size is also how many bytes the scripted listener is told to expect: 30 + 19 + 25 + 2 =
  // 76.
  EXPECT_EQ(kConnectRequest.size(), 76u);
  EXPECT_EQ(kConnectRequest, "CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nProxy-Connection: close\r\n\r\n");
}

struct Socks5Case {
  // Becomes part of the test's name, so it must be unique in its list and made of letters and
  // digits.
  const char* name;
  Then then;
  std::string reply;
  bool expected;
};

// Carries no state; it gives the table below its parameter type. The table's tests run as
// Replies/Socks5Probe, apart from the plain tests that use the same name.
class Socks5Probe : public ::testing::TestWithParam<Socks5Case> {};

TEST_P(Socks5Probe, SendsTheGreetingOnceAndJudgesTheFirstTwoBytes) {
  const Socks5Case& c = GetParam();
  // The listener is told the exact size of the greeting, so its scripted action comes once the
  // whole greeting has arrived.
  ScriptedListener server("127.0.0.1", kGreeting.size(), c.then, c.reply);
  ASSERT_TRUE(server.listening());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(socks5_probe(listener_row("127.0.0.1", server.port())), c.expected);
  // A silent, slow or closing listener costs the one read limit, not more
  // (the bound is loose: sanitizer builds on a shared machine are slow).
  EXPECT_LT(testing::ms_since(start), 1000);
  const std::vector<std::string> received = server.received();
  ASSERT_EQ(received.size(), 1u);
  // A listener that closes at once has recorded a connection but no bytes, hence one empty string
  // and not an empty list.
  EXPECT_EQ(received[0], c.then == Then::close_at_once ? "" : kGreeting);
}

// Two bytes are needed and the first must be 5. The second may be anything, even FF, which refuses
// every offered method but is still a SOCKS5 answer. A lone 5 followed by silence is not enough.
INSTANTIATE_TEST_SUITE_P(
    Replies, Socks5Probe,
    ::testing::Values(Socks5Case{"NoAuthenticationChosen", Then::reply, std::string("\x05\x00", 2), true},
                      Socks5Case{"NoAcceptableMethodIsStillSocks5", Then::reply, std::string("\x05\xff", 2), true},
                      Socks5Case{"MoreBytesThanTwo", Then::reply, std::string("\x05\x02\x01\x00", 4), true},
                      Socks5Case{"Socks4Reply", Then::reply, std::string("\x04\x5a", 2), false},
                      Socks5Case{"HttpServer", Then::reply, "HTTP/1.1 400 Bad Request\r\n\r\n", false},
                      Socks5Case{"OneByteThenSilence", Then::reply, std::string("\x05", 1), false},
                      Socks5Case{"Silence", Then::stay_silent, "", false},
                      Socks5Case{"ClosesAtOnce", Then::close_at_once, "", false}),
    [](const ::testing::TestParamInfo<Socks5Case>& info) { return std::string(info.param.name); });

TEST(Socks5Probe, ASilentListenerGivesFalseAfterTheReadLimit) {
  ScriptedListener server("127.0.0.1", kGreeting.size(), Then::stay_silent);
  ASSERT_TRUE(server.listening());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socks5_probe(listener_row("0.0.0.0", server.port())));
  const auto elapsed = testing::ms_since(start);
  // The 5 ms allow for timers that fire slightly early. Without a lower bound, a probe that gave
  // up without waiting would pass too.
  EXPECT_GE(elapsed, kSocks5ProbeTimeoutMs - 5) << "the probe waited for the answer";
  EXPECT_LT(elapsed, 1000);
}

TEST(Socks5Probe, AClosedPortGivesFalse) {
  EXPECT_FALSE(socks5_probe(listener_row("127.0.0.1", testing::closed_port())));
}

TEST(Socks5Probe, AWildcardListenerIsReachedThroughLoopback) {
  ScriptedListener v4("127.0.0.1", kGreeting.size(), Then::reply, std::string("\x05\x00", 2));
  ASSERT_TRUE(v4.listening());
  EXPECT_TRUE(socks5_probe(listener_row("0.0.0.0", v4.port())));
  EXPECT_TRUE(socks5_probe(listener_row("192.168.1.5", v4.port())));

  ScriptedListener other("127.0.0.2", kGreeting.size(), Then::reply, std::string("\x05\x00", 2));
  if (other.listening()) {
    EXPECT_TRUE(socks5_probe(listener_row("127.0.0.2", other.port())));
  }

  ScriptedListener v6("::1", kGreeting.size(), Then::reply, std::string("\x05\x00", 2));
  // The skip comes after the IPv4 checks, so those have run even on a machine without IPv6.
  if (!v6.listening()) GTEST_SKIP() << "this machine has no ::1";
  EXPECT_TRUE(socks5_probe(listener_row("::", v6.port())));
  EXPECT_TRUE(socks5_probe(listener_row("::1", v6.port())));
  // Two probes make two connections, each with a single greeting.
  EXPECT_EQ(v6.received(), (std::vector<std::string>{kGreeting, kGreeting}));
}

// An expected value of nullopt means that the reply gave no sign of an HTTP proxy; otherwise it
// holds the text of the sign that was found.
struct ConnectCase {
  const char* name;
  Then then;
  std::string reply;
  HttpConnectVerdict expected;
};

class HttpConnectProbe : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(HttpConnectProbe, SendsTheRequestOnceAndJudgesTheFirstRead) {
  const ConnectCase& c = GetParam();
  ScriptedListener server("127.0.0.1", kConnectRequest.size(), c.then, c.reply);
  ASSERT_TRUE(server.listening());
  const auto start = std::chrono::steady_clock::now();
  // The row holds the wildcard address, so each case also goes through the change to loopback.
  EXPECT_EQ(http_connect_probe(listener_row("0.0.0.0", server.port())), c.expected);
  EXPECT_LT(testing::ms_since(start), 1000);
  const std::vector<std::string> received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], c.then == Then::close_at_once ? "" : kConnectRequest);
}

// Builds a reply in which the tail starts exactly where the probe stops reading. The head must not
// be longer than the limit, or the subtraction below would wrap around to a huge count.
std::string padded_to_limit(std::string head, std::string tail) {
  // Header lines of filler up to exactly the read limit, then the tail.
  while (head.size() + 12 <= kHttpConnectReadLimit) head += "X-Pad: aaa\r\n";
  // A filler line is 12 bytes, so the loop leaves a gap of 0 to 11 bytes, which is closed here.
  head.append(kHttpConnectReadLimit - head.size(), 'b');
  return head + tail;
}

// A Proxy-Agent line wins over the status, even on a 502. A 200 counts as established if "connect"
// occurs in the reply in any letter case, so a web server's "Connection: close" is enough, while
// the same header on a 400 is not. For the read limit, "\r\nProxy-Agent:" is 14 bytes: cutting the
// padding by 14 makes it end on the last byte read, where it is still found, and placing it after
// the padding hides it.
INSTANTIATE_TEST_SUITE_P(
    Replies, HttpConnectProbe,
    ::testing::Values(
        ConnectCase{"ProxyAuthenticationRequired", Then::reply,
                    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
                    std::string(kConnect407)},
        ConnectCase{"ProxyAgentWinsOverTheStatus", Then::reply,
                    "HTTP/1.1 200 Connection established\r\nProxy-Agent: Privoxy 3.0\r\n\r\n",
                    std::string(kConnectProxyAgent)},
        ConnectCase{"ProxyAgentOnAnErrorReply", Then::reply,
                    "HTTP/1.1 502 Bad Gateway\r\nproxy-agent: x\r\n\r\n", std::string(kConnectProxyAgent)},
        ConnectCase{"ConnectionEstablished", Then::reply, "HTTP/1.1 200 Connection established\r\n\r\n",
                    std::string(kConnectEstablished)},
        ConnectCase{"UpperCaseAndHttp10", Then::reply, "HTTP/1.0 200 CONNECTION ESTABLISHED\r\n\r\n",
                    std::string(kConnectEstablished)},
        ConnectCase{"WebServerMentioningConnection", Then::reply,
                    "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
                    std::string(kConnectEstablished)},
        ConnectCase{"OkWithoutConnectAnywhere", Then::reply, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                    std::nullopt},
        ConnectCase{"BadRequest", Then::reply, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n",
                    std::nullopt},
        ConnectCase{"ProxyAgentBeyondTheReadLimit", Then::reply,
                    padded_to_limit("HTTP/1.1 200 OK\r\n", "\r\nProxy-Agent: late\r\n\r\n"), std::nullopt},
        ConnectCase{"ProxyAgentAtTheEndOfTheReadLimit", Then::reply,
                    padded_to_limit("HTTP/1.1 200 OK\r\n", "").substr(0, kHttpConnectReadLimit - 14) +
                        "\r\nProxy-Agent:",
                    std::string(kConnectProxyAgent)},
        ConnectCase{"Socks5Reply", Then::reply, std::string("\x05\x00", 2), std::nullopt},
        ConnectCase{"Garbage", Then::reply, std::string("\xff\xfe\x00\x01garbage\r\n\r\n", 15), std::nullopt},
        ConnectCase{"Silence", Then::stay_silent, "", std::nullopt},
        ConnectCase{"ClosesAtOnce", Then::close_at_once, "", std::nullopt}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

TEST(HttpConnectProbe, ASilentListenerGivesAbsentAfterTheReadLimit) {
  ScriptedListener server("127.0.0.1", kConnectRequest.size(), Then::stay_silent);
  ASSERT_TRUE(server.listening());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(http_connect_probe(listener_row("127.0.0.1", server.port())), std::nullopt);
  const auto elapsed = testing::ms_since(start);
  // As with SOCKS5, the lower bound shows that the probe used its full limit before giving up.
  EXPECT_GE(elapsed, kHttpConnectProbeTimeoutMs - 5) << "the probe waited for the answer";
  EXPECT_LT(elapsed, 1000);
}

TEST(HttpConnectProbe, AnIpv6WildcardListenerIsReachedAtLoopback) {
  ScriptedListener v6("::1", kConnectRequest.size(), Then::reply, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
  if (!v6.listening()) GTEST_SKIP() << "this machine has no ::1";
  EXPECT_EQ(http_connect_probe(listener_row("::", v6.port())), std::string(kConnect407));
}

// Calls the classifier directly, without a listener, to fix how it cuts a reply into lines and
// words.
TEST(HttpConnectReply, SplitsTrimsAndReadsTheSecondToken) {
  struct Case {
    const char* bytes;
    HttpConnectVerdict expected;
  };
  // Lines are trimmed and runs of blanks count as one, so "  HTTP/1.1   407   x" has 407 as its
  // second word. The word must match whole, which rules out 4070, and must stand on the same line.
  // Proxy-Agent has to begin its line, so X-Proxy-Agent does not match. Later status lines are
  // read as well: a 301 followed by "200 connected" gives established, and a 200 without "connect"
  // does not hide a 407 after it.
  const Case cases[] = {
      {"  HTTP/1.1   407   x\n", std::string(kConnect407)},
      {"\tProxy-Agent: y\r\n", std::string(kConnectProxyAgent)},
      {"HTTP/1.1 4070 x\r\n", std::nullopt},
      {"HTTP/1.1\r\n407\r\n", std::nullopt},
      {"X-Proxy-Agent: y\r\nHTTP/1.1 200 OK\r\n", std::nullopt},
      {"HTTP/1.1 301 Moved\r\nHTTP/1.1 200 connected\r\n", std::string(kConnectEstablished)},
      {"HTTP/1.1 200 OK\r\nProxy-Agent: y\r\nHTTP/1.1 407 x\r\n", std::string(kConnectProxyAgent)},
      {"HTTP/1.1 200 OK\r\nHTTP/1.1 407 x\r\n", std::string(kConnect407)},
      {"", std::nullopt},
      {"\r\n\r\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_http_connect_reply(c.bytes), c.expected) << c.bytes;
}

}  // namespace
}  // namespace qv
