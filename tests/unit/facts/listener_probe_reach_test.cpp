// The listener scoring with the real SOCKS5 and HTTP CONNECT probes against
// servers this test starts on loopback addresses (127.0.0.1, 127.0.0.2, ::1)
// that share one port: whose listener a probe reaches, and who is credited
// with the answer. A wildcard listener is probed through the loopback
// address of its family, so when another process listens on exactly that
// address the answer is that process's, never the wildcard's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "facts/collector_stages.h"
#include "facts/facts.h"
#include "facts/interception.h"
#include "probe/listener_replies.h"
#include "tests/fake_win/fake_win.h"
#include "tests/unit/probe/test_servers.h"
#include "util/ip_address.h"

namespace qv {
namespace {

using testing::ScriptedListener;
using testing::Then;

constexpr std::uint32_t kA = 4100;
constexpr std::uint32_t kB = 4200;

const std::string kSocks5Reply("\x05\x00", 2);
const std::string kProxy407 = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";

// A server on one loopback address of the shared port.
struct Server {
  const char* address;
  Then then;
  std::string reply;
};

// A row of the socket table on the shared port.
struct Row {
  std::uint32_t pid;
  const char* address;
};

// One assessment as the stage writes it; "{P}" in a reason stands for the
// shared port.
struct Expected {
  std::uint32_t pid;
  const char* host;
  double score;
  const char* level;
  std::string reasons;
};

struct Case {
  const char* name;
  const char* a_name;  // the process names of kA and kB
  const char* b_name;
  std::vector<Server> servers;
  std::vector<Row> rows;
  std::vector<Expected> assessments;  // in scoring order (pid, then port)
  std::vector<std::uint32_t> protocol_pids;
  double verdict_score;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string with_port(std::string text, std::uint16_t port) {
  for (std::size_t at = text.find("{P}"); at != std::string::npos; at = text.find("{P}"))
    text.replace(at, 3, std::to_string(port));
  return text;
}

const char* const kSocks5 = "SOCKS5 negotiation";
const char* const kNegative = "active proxy protocol probe negative";

const std::vector<Case>& cases() {
  static const std::vector<Case> all{
      {"a silent wildcard behind another process's SOCKS5 server on 127.0.0.1", "svc-a", "svc-b",
       {{"127.0.0.1", Then::reply, kSocks5Reply}},
       {{kA, "0.0.0.0"}, {kB, "127.0.0.1"}},
       {{kA, "0.0.0.0", 0, "inventory", "active probe skipped, 127.0.0.1:{P} held by another process"},
        {kB, "127.0.0.1", 8, "candidate", kSocks5}},
       {kB},
       4},
      {"a wildcard of a proxy-like tool behind another process's CONNECT proxy", "proxy-agent", "proxy-b",
       {{"127.0.0.1", Then::reply, kProxy407}},
       {{kB, "127.0.0.1"}, {kA, "0.0.0.0"}},
       {{kA, "0.0.0.0", 1, "inventory",
         "generic proxy/vpn-like process identity (weak) + active probe skipped, 127.0.0.1:{P} held by another "
         "process"},
        {kB, "127.0.0.1", 8, "candidate", "HTTP CONNECT / 407 + generic proxy/vpn-like process identity (weak)"}},
       {kB},
       4},
      {"another process on 127.0.0.2 leaves the wildcard its own 127.0.0.1", "svc-a", "svc-b",
       {{"127.0.0.1", Then::reply, kSocks5Reply}, {"127.0.0.2", Then::stay_silent, ""}},
       {{kA, "0.0.0.0"}, {kB, "127.0.0.2"}},
       {{kA, "0.0.0.0", 8, "candidate", kSocks5}, {kB, "127.0.0.2", -0.75, "inventory", kNegative}},
       {kA},
       4},
      {"the wildcard and the loopback listener of one process share the answer", "svc-a", "svc-b",
       {{"127.0.0.1", Then::reply, kSocks5Reply}},
       {{kA, "0.0.0.0"}, {kA, "127.0.0.1"}},
       {{kA, "0.0.0.0", 8, "candidate", kSocks5}, {kA, "127.0.0.1", 8, "candidate", kSocks5}},
       {kA},
       4},
      {"a loopback listener without a known owner holds the wildcard's address", "svc-a", "svc-b",
       {{"127.0.0.1", Then::reply, kSocks5Reply}},
       {{0, "127.0.0.1"}, {kA, "0.0.0.0"}},
       {{kA, "0.0.0.0", 0, "inventory", "active probe skipped, 127.0.0.1:{P} held by another process"}},
       {},
       0},
      {"an IPv6 wildcard behind another process's SOCKS5 server on ::1", "svc-a", "svc-b",
       {{"::1", Then::reply, kSocks5Reply}},
       {{kA, "::"}, {kB, "::1"}},
       {{kA, "::", 0, "inventory", "active probe skipped, [::1]:{P} held by another process"},
        {kB, "::1", 8, "candidate", kSocks5}},
       {kB},
       4},
  };
  return all;
}

class ListenerProbeReach : public ::testing::TestWithParam<Case> {};

TEST_P(ListenerProbeReach, CreditsTheAnswerToTheListenerItCameFrom) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.name);
  fake::reset();
  // The servers share the port of the first one.
  std::vector<std::unique_ptr<ScriptedListener>> servers;
  std::uint16_t port = 0;
  for (const Server& s : c.servers) {
    servers.push_back(std::make_unique<ScriptedListener>(s.address, kSocks5Greeting.size(), s.then, s.reply, port));
    if (!servers.back()->listening()) GTEST_SKIP() << s.address << " cannot be bound here";
    port = servers.back()->port();
  }

  Facts facts;
  facts.local_addresses_raw = {"localhost"};
  facts.processes_by_pid[kA] = ProcessEntry{c.a_name, "", "", kA};
  facts.processes_by_pid[kB] = ProcessEntry{c.b_name, "", "", kB};
  for (const Row& row : c.rows) {
    const bool v6 = std::string(row.address).find(':') != std::string::npos;
    const TcpSocketEntry entry{row.address, v6 ? "::" : "0.0.0.0", kTcpStateListen, row.pid, port, 0};
    facts.tcp_listeners.push_back(entry);
    facts.tcp_connections.push_back(entry);
  }

  collect_listener_discovery(facts);
  compute_interception(facts);

  ASSERT_EQ(facts.listener_assessments.size(), c.assessments.size());
  for (std::size_t i = 0; i < c.assessments.size(); ++i) {
    const Expected& e = c.assessments[i];
    const ListenerAssessment& a = facts.listener_assessments[i];
    SCOPED_TRACE(a.endpoint);
    EXPECT_EQ(a.pid, e.pid);
    EXPECT_EQ(a.host, e.host);
    EXPECT_EQ(a.endpoint, format_host_port(e.host, port));
    EXPECT_EQ(a.port, port);
    EXPECT_DOUBLE_EQ(a.score, e.score);
    EXPECT_EQ(a.level, e.level);
    EXPECT_EQ(a.reasons, with_port(e.reasons, port));
  }
  EXPECT_EQ(facts.protocol_listener_pids, c.protocol_pids);
  EXPECT_DOUBLE_EQ(facts.interception.score, c.verdict_score);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListenerProbeReach, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace qv
