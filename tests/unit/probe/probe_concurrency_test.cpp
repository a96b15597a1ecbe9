// The probes run side by side on pmap's workers, as the collector and the
// prewarm runs use them: every call owns its sockets and shares nothing.
#include <gtest/gtest.h>

#include <memory>

#include "parallel/pmap.h"
#include "parallel/progress.h"
#include "probe/dns_query.h"
#include "probe/http_client.h"
#include "probe/listener_probes.h"
#include "tests/fake_win/fake_win.h"
#include "tests/unit/probe/test_servers.h"

namespace qv {
namespace {

// prefix + number, built without operator+ on a temporary (GCC 12 warns
// wrongly about it).
std::string numbered(std::string_view prefix, int n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

TEST(ProbeConcurrency, ParallelRequestsAndQueriesEachGetTheirOwnAnswer) {
  fake::reset();
  fake::state().pid = 0x4242;
  progress_init(false);
  testing::TcpTestServer web([](const testing::TcpExchange& x) {
    const std::size_t start = x.request.find(' ') + 1;
    const std::string path = x.request.substr(start, x.request.find(' ', start) - start);
    send_all(x.stream, "HTTP/1.0 200 OK\r\n\r\n<title>" + path + "</title>");
  });
  testing::UdpTestServer dns([](const testing::UdpExchange& x) {
    // The question's name comes back as the answer's last byte: "n{k}" -> 10.0.0.k
    std::string reply = x.datagram;
    reply[2] = '\x81';
    reply[3] = '\x80';
    reply[7] = 1;
    const auto k = static_cast<char>(std::stoi(x.datagram.substr(14, 2)));
    reply += std::string("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x04\x0A\x00\x00", 15);
    reply += k;
    send_datagram_to(x.socket, reply, x.from);
  });

  std::vector<int> items;
  for (int i = 10; i < 42; ++i) items.push_back(i);
  const auto results = pmap(
      items,
      [&](const int& i) {
        const auto page = http_get("127.0.0.1", web.port(), numbered("/p", i), {}, 5000);
        const auto answer = dns_query_a_at("127.0.0.1", dns.port(), numbered("n", i), 5000);
        return std::make_pair(page ? extract_html_title(page->body) : std::string(), answer.address);
      },
      "probes");
  ASSERT_EQ(results.size(), items.size());
  for (std::size_t n = 0; n < items.size(); ++n) {
    EXPECT_EQ(results[n].first, numbered("/p", items[n]));
    EXPECT_EQ(results[n].second, numbered("10.0.0.", items[n]));
  }
}

TEST(ProbeConcurrency, ListenerProbesSideBySideEachJudgeTheirOwnListener) {
  fake::reset();
  progress_init(false);
  // Three kinds of listener, four of each: SOCKS5, an HTTP proxy asking for
  // authentication, and one that never answers.
  std::vector<std::unique_ptr<testing::ScriptedListener>> socks5, http, silent;
  for (int i = 0; i < 4; ++i) {
    socks5.push_back(std::make_unique<testing::ScriptedListener>("127.0.0.1", kSocks5Greeting.size(),
                                                                 testing::Then::reply, std::string("\x05\x00", 2)));
    http.push_back(std::make_unique<testing::ScriptedListener>("127.0.0.1", kHttpConnectRequest.size(),
                                                               testing::Then::reply,
                                                               "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"));
    silent.push_back(std::make_unique<testing::ScriptedListener>("127.0.0.1", 3, testing::Then::stay_silent));
  }
  std::vector<TcpSocketEntry> rows;
  for (const auto* group : {&socks5, &http, &silent})
    for (const auto& listener : *group)
      rows.push_back(TcpSocketEntry{"0.0.0.0", "0.0.0.0", kTcpStateListen, 1, listener->port(), 0});

  const std::vector<bool> socks5_answers =
      pmap(rows, [](const TcpSocketEntry& row) { return socks5_probe(row); }, "SOCKS5 probe");
  const std::vector<HttpConnectVerdict> connect_answers =
      pmap(rows, [](const TcpSocketEntry& row) { return http_connect_probe(row); }, "HTTP CONNECT probe");
  ASSERT_EQ(socks5_answers.size(), 12u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(socks5_answers[i], i < 4) << i;
    EXPECT_EQ(connect_answers[i], i >= 4 && i < 8 ? HttpConnectVerdict("HTTP CONNECT / 407") : std::nullopt) << i;
  }
}

}  // namespace
}  // namespace qv
