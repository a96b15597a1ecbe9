// The local proxy listener scoring end to end, with the two probes and the
// process lookups faked at link time: candidates, priorities, the probing
// budgets, policy references, the stage's four lists and the verdict that
// counts them.
#include "facts/local_proxy_listeners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "facts/collector_stages.h"
#include "facts/interception.h"
#include "tests/fake_probe/fake_listener_probes.h"
#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

// Both texts are compared with the complete reasons string in the hundred-listener test, so a
// second reason on one of those rows would fail it as well.
const char* const kBudget = "protocol probe budget not reached";
const char* const kNegative = "active proxy protocol probe negative";

// Facts with the tables the listener scoring reads, built row by row.
class ListenerFacts : public ::testing::Test {
 protected:
  // The fakes hold their state outside the fixture, so both are reset before each test; otherwise
  // answers, call logs or environment values from an earlier test would leak in.
  void SetUp() override {
    fake::reset();
    fake_probes::reset();
    facts.local_addresses_raw = {"localhost", "desk-7"};
    facts.local_addresses_normalized = {"192.168.1.5", "127.0.0.1", "::1"};
  }

  // The map entry carries the bare name with empty path and command line. The image data goes to
  // the fake process lookup instead, and only if a path or command line is given, so a process
  // built from a name alone has no image entry there.
  void process(std::uint32_t pid, std::string name, std::string image_path = "", std::string command_line = "") {
    facts.processes_by_pid[pid] = ProcessEntry{name, "", "", pid};
    if (!image_path.empty() || !command_line.empty())
      fake::state().process_images[pid] = ProcessEntry{name + ".exe", image_path, command_line, pid};
  }
  // A listening row, in both tcp_listeners and tcp_connections as the
  // snapshot stage keeps them.
  void listen(std::uint32_t pid, std::string address, std::uint16_t port) {
    TcpSocketEntry row{address, address.find(':') == std::string::npos ? "0.0.0.0" : "::", kTcpStateListen, pid,
                       port, 0};
    facts.tcp_listeners.push_back(row);
    facts.tcp_connections.push_back(row);
  }
  // Goes to tcp_connections alone. A client of a listener is written from the server's side: the
  // pid and local port are those of the listener, the remote port is the client's.
  void established(std::uint32_t pid, std::string local, std::uint16_t local_port, std::string remote,
                   std::uint16_t remote_port) {
    facts.tcp_connections.push_back(
        TcpSocketEntry{std::move(local), std::move(remote), kTcpStateEstablished, pid, local_port, remote_port});
  }
  // n connections of the process to public peers.
  void remote_sockets(std::uint32_t pid, int n) {
    // Local ports start at 50000, apart from the listener ports the callers use, so these rows are
    // not mistaken for clients of a listener. The modulo keeps the last octet between 0 and 249
    // for a large n.
    for (int i = 0; i < n; ++i)
      established(pid, "192.168.1.5", static_cast<std::uint16_t>(50000 + i), "203.0.113." + std::to_string(i % 250),
                  443);
  }

  // Returns a pointer into the caller's vector, or null if the port did not become a candidate.
  // The vector must outlive the pointer and stay unchanged while it is used.
  const ListenerCandidate* ranked(const std::vector<ListenerCandidate>& sorted, std::uint16_t port) {
    for (const ListenerCandidate& c : sorted)
      if (c.listener.local_port == port) return &c;
    return nullptr;
  }
  // Same lookup on the finished assessments. Another run of the discovery stage refills the list,
  // so a pointer from here must not be kept across it.
  const ListenerAssessment* assessed(std::uint16_t port) {
    for (const ListenerAssessment& a : facts.listener_assessments)
      if (a.port == port) return &a;
    return nullptr;
  }

  Facts facts;
};

TEST_F(ListenerFacts, AKnownExplicitToolWithLiveClientsOnACommonPort) {
  // The tool is known only by its image path; the name looks harmless.
  process(4100, "svc", "C:\\Tools\\mihomo\\mihomo-windows-amd64.exe", "svc -d C:\\cfg");
  listen(4100, "127.0.0.1", 7890);
  established(4100, "127.0.0.1", 7890, "127.0.0.1", 60001);
  // The IPv6 loopback peer counts as well, which makes two clients together with the row above
  // although the listener itself is bound to an IPv4 address.
  established(4100, "127.0.0.1", 7890, "::1", 60002);
  established(4100, "127.0.0.1", 7891, "127.0.0.1", 60003);  // another port: not a client of 7890
  remote_sockets(4100, 100);
  facts.proxy.system_proxy_active = true;
  facts.proxy.proxy_server = "127.0.0.1:7890";

  const std::vector<ListenerCandidate> sorted = rank_local_proxy_listeners(facts);
  ASSERT_EQ(sorted.size(), 1u);
  const ListenerCandidate& c = sorted[0];
  EXPECT_TRUE(c.known_tool);
  // A known tool is not also counted as a generic one, so a process gets the weight of one
  // identity and not of both.
  EXPECT_FALSE(c.generic_tool);
  EXPECT_FALSE(c.common_app);
  EXPECT_TRUE(c.common_port);
  EXPECT_TRUE(c.explicit_policy);
  EXPECT_EQ(c.policy_sources, std::vector<std::string>{"WinINET"});
  EXPECT_EQ(c.live_local_clients, 2u);
  EXPECT_EQ(c.remote_established, 100u);
  // The terms add up to 5430. Seven remote sockets add 70 in the browser test, so 100 of them
  // would add 1000 at that rate; no term here is that size, which pins the cap on the remote part.
  EXPECT_EQ(c.priority, 2600 + 1800 + 250 + 420 + 360);

  // Ranking has already run without needing an answer. The fake must be set before the discovery
  // stage, which does the probing.
  fake_probes::state().socks5_answers[7890] = true;
  collect_listener_discovery(facts);
  EXPECT_EQ(fake_probes::probed_ports("SOCKS5"), std::vector<std::uint16_t>{7890});
  EXPECT_TRUE(fake_probes::probed_ports("HTTP CONNECT").empty()) << "a SOCKS5 server is not asked again";
  ASSERT_EQ(facts.listener_assessments.size(), 1u);
  const ListenerAssessment& a = facts.listener_assessments[0];
  EXPECT_EQ(a.name, "svc");
  EXPECT_EQ(a.endpoint, "127.0.0.1:7890");
  // SOCKS5 gives 8, the policy reference 5, the known identity 4, live clients 3 and the common
  // port 0.5, together 20.5. The 100 remote sockets appear in the reasons but add nothing to the
  // score.
  EXPECT_DOUBLE_EQ(a.score, 8 + 5 + 4 + 3 + 0.5);
  // The reasons are one string joined with " + " in a fixed order, and the name shown stays "svc"
  // even though the identity came from the image path.
  EXPECT_EQ(a.reasons,
            "SOCKS5 negotiation + explicit proxy policy references listener (WinINET) + known proxy/tunnel process "
            "identity + 2 live local client connection(s) + common proxy port (weak) + 100 remote established "
            "socket(s), ranking only");
}

TEST_F(ListenerFacts, ABrowserOnAnEphemeralPortIsNotProbed) {
  process(300, "chrome", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
          "\"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\" --type=utility");
  listen(300, "127.0.0.1", 52344);
  remote_sockets(300, 7);

  const std::vector<ListenerCandidate> sorted = rank_local_proxy_listeners(facts);
  ASSERT_EQ(sorted.size(), 1u);
  EXPECT_TRUE(sorted[0].common_app);
  // A common application loses its right to a probe on an ordinary port. The budget test has the
  // counterpart, a browser on 8080 that stays eligible through its port.
  EXPECT_FALSE(is_probe_eligible(sorted[0]));
  // Seven remote sockets at 10 each soften the penalty of 1200 to a priority of -1130.
  EXPECT_EQ(sorted[0].priority, -1200 + 70);

  collect_listener_discovery(facts);
  EXPECT_TRUE(fake_probes::state().calls.empty());
  ASSERT_EQ(facts.listener_assessments.size(), 1u);
  // The whole score is the common-application penalty. The sockets that raised the priority by 70
  // leave the score alone, and the skipped probe costs nothing either.
  EXPECT_DOUBLE_EQ(facts.listener_assessments[0].score, -2.5);
  EXPECT_EQ(facts.listener_assessments[0].level, "inventory");
  EXPECT_EQ(facts.listener_assessments[0].reasons,
            "7 remote established socket(s), ranking only + common interactive application negative prior + active "
            "probe skipped by common-app negative prior");
  // The listener is still assessed and reported, but an "inventory" level keeps it out of the
  // candidate list.
  EXPECT_TRUE(facts.candidate_listeners.empty());
}

TEST_F(ListenerFacts, OnlyLoopbackAndWildcardListenersWithAnOwnerAreCandidates) {
  process(10, "helper");
  listen(10, "192.168.1.5", 1080);  // a LAN address of this machine
  listen(0, "127.0.0.1", 1081);     // owner unknown
  // The whole 127.x range counts as loopback, not just 127.0.0.1.
  listen(10, "127.0.0.5", 1082);
  listen(10, "::", 1083);
  listen(10, "0.0.0.0", 1084);
  listen(10, "fe80::1", 1085);
  listen(11, "::1", 1086);  // a pid missing from the map: empty name
  const std::vector<ListenerCandidate> sorted = rank_local_proxy_listeners(facts);
  std::vector<std::uint16_t> ports;
  for (const ListenerCandidate& c : sorted) ports.push_back(c.listener.local_port);
  // All four have equal priority, so pid 10 comes before pid 11. The LAN address, the link-local
  // address and the row with pid 0 are gone.
  EXPECT_EQ(ports, (std::vector<std::uint16_t>{1082, 1083, 1084, 1086}));
  // A listener whose process is unknown by name is kept, because the pid alone is enough to make
  // it a candidate.
  EXPECT_EQ(ranked(sorted, 1086)->name, "");
}

TEST_F(ListenerFacts, AKnownToolNamingABrowserIsNoCommonApplication) {
  // The command line contains "chrome", which alone would suggest a browser. The known-tool match
  // has to win, or a proxy tool could lose its probe through a mere argument.
  process(20, "clash-verge", "C:\\Apps\\clash-verge.exe", "clash-verge --open chrome");
  process(21, "chrome");
  process(22, "code", "C:\\VS Code\\code.exe", "code --inspect");
  // Matches no known tool, but a proxy-like word inside the name is enough for the weaker generic
  // identity.
  process(23, "my-socks-bridge");
  process(24, "qqmusic");  // "qq" only as a whole word
  listen(20, "127.0.0.1", 33001);
  listen(21, "127.0.0.1", 33002);
  listen(22, "127.0.0.1", 33003);
  listen(23, "127.0.0.1", 33004);
  listen(24, "127.0.0.1", 33005);
  const std::vector<ListenerCandidate> sorted = rank_local_proxy_listeners(facts);
  // One row for each listener above, found by port, so the check does not depend on how ranking
  // orders them.
  struct Expected {
    std::uint16_t port;
    bool known, generic, common;
  };
  for (const Expected& e : {Expected{33001, true, false, false}, Expected{33002, false, false, true},
                            Expected{33003, false, false, true}, Expected{33004, false, true, false},
                            Expected{33005, false, false, false}}) {
    const ListenerCandidate* c = ranked(sorted, e.port);
    // Stops at a missing port before the pointer is read below.
    ASSERT_NE(c, nullptr) << e.port;
    EXPECT_EQ(c->known_tool, e.known) << e.port;
    EXPECT_EQ(c->generic_tool, e.generic) << e.port;
    EXPECT_EQ(c->common_app, e.common) << e.port;
  }
}

TEST_F(ListenerFacts, AHundredUnknownListenersExhaustTheSocks5Budget) {
  for (std::uint32_t i = 0; i < 100; ++i) {
    process(1000 + i, "svc" + std::to_string(i));
    // Loopback and wildcard addresses alternate to show that both kinds draw on the same budget
    // and neither is preferred.
    listen(1000 + i, i % 2 ? "127.0.0.1" : "0.0.0.0", static_cast<std::uint16_t>(20000 + i));
  }
  collect_listener_discovery(facts);

  // All of priority 0: the ties go by pid, so the first 72 are probed.
  std::vector<std::uint16_t> first_72;
  // Pid and port rise together here, so pids 1000 to 1071 own exactly ports 20000 to 20071.
  for (std::uint16_t p = 20000; p < 20072; ++p) first_72.push_back(p);
  EXPECT_EQ(fake_probes::probed_ports("SOCKS5"), first_72);
  EXPECT_TRUE(fake_probes::probed_ports("HTTP CONNECT").empty()) << "no listener has a signal that merits CONNECT";

  ASSERT_EQ(facts.listener_assessments.size(), 100u);
  int negative = 0, budget = 0;
  // A failed probe costs 0.75, while a listener the budget did not reach stays at 0. The two must
  // remain distinguishable, since not having asked says nothing about the listener.
  for (const ListenerAssessment& a : facts.listener_assessments) {
    if (a.port < 20072) {
      ++negative;
      EXPECT_EQ(a.reasons, kNegative) << a.port;
      EXPECT_DOUBLE_EQ(a.score, -0.75);
    } else {
      ++budget;
      EXPECT_EQ(a.reasons, kBudget) << a.port;
      EXPECT_DOUBLE_EQ(a.score, 0);
    }
    EXPECT_EQ(a.level, "inventory");
  }
  EXPECT_EQ(negative, 72);
  EXPECT_EQ(budget, 28);
  // Each listener has its own pid, so the rollup by process yields as many entries as there are
  // listeners.
  EXPECT_EQ(facts.process_rollups.size(), 100u);
  EXPECT_TRUE(facts.candidate_listeners.empty());
  EXPECT_TRUE(facts.candidate_processes.empty());
}

TEST_F(ListenerFacts, AWildcardBehindAnotherProcesssLoopbackListenerTakesNoProbe) {
  // 72 unknown listeners, and first of all (lowest pid) a wildcard on a port
  // where another process holds 127.0.0.1: its probes would reach that
  // process, so it takes no slot of either budget.
  process(10, "vpn-agent");
  listen(10, "0.0.0.0", 7890);
  process(11, "svc");
  listen(11, "127.0.0.1", 7890);
  for (std::uint32_t i = 0; i < 72; ++i) {
    process(100 + i, "svc");
    listen(100 + i, "127.0.0.1", static_cast<std::uint16_t>(20000 + i));
  }
  fake_probes::state().socks5_answers[7890] = true;
  collect_listener_discovery(facts);

  std::vector<std::uint16_t> socks5{7890};
  for (std::uint16_t p = 20000; p < 20071; ++p) socks5.push_back(p);
  EXPECT_EQ(fake_probes::probed_ports("SOCKS5"), socks5);
  for (const fake_probes::ProbeCall& call : fake_probes::state().calls)
    EXPECT_NE(call.listener.local_address, "0.0.0.0") << call.probe;
  EXPECT_TRUE(fake_probes::probed_ports("HTTP CONNECT").empty());
  ASSERT_EQ(facts.candidate_listeners.size(), 1u);
  EXPECT_EQ(facts.candidate_listeners[0].endpoint, "127.0.0.1:7890");
  EXPECT_EQ(facts.candidate_listeners[0].pid, 11u);
  EXPECT_EQ(facts.listener_assessments[0].reasons,
            "generic proxy/vpn-like process identity (weak) + common proxy port (weak) + active probe skipped, "
            "127.0.0.1:7890 held by another process");
}

// There are 141 candidates for 72 SOCKS5 probes. The strong ones stand late in the table and have
// higher pids, so neither table order nor pid order could produce the expected selection.
TEST_F(ListenerFacts, TheBudgetGoesToTheStrongestSignalsFirst) {
  // 80 unknown listeners, then (later in the table) 60 generic tools with a
  // live client each and one browser on a common port.
  for (std::uint32_t i = 0; i < 80; ++i) {
    process(100 + i, "svc");
    listen(100 + i, "127.0.0.1", static_cast<std::uint16_t>(21000 + i));
  }
  for (std::uint32_t i = 0; i < 60; ++i) {
    const std::uint32_t pid = 5000 + i;
    const auto port = static_cast<std::uint16_t>(22000 + i);
    process(pid, "vpn-agent");
    listen(pid, "127.0.0.1", port);
    // The live client turns a weak generic name into a real signal, lifting these listeners above
    // the unknowns and making them eligible for CONNECT.
    established(pid, "127.0.0.1", port, "127.0.0.1", static_cast<std::uint16_t>(40000 + i));
  }
  process(9000, "msedge");
  listen(9000, "127.0.0.1", 8080);
  // Two of the generic tools speak SOCKS5, one answers CONNECT.
  fake_probes::state().socks5_answers[22000] = true;
  fake_probes::state().socks5_answers[22001] = true;
  // The fake's answer text is used word for word as the first reason of the assessment.
  fake_probes::state().connect_answers[22002] = "HTTP CONNECT / Proxy-Agent";

  collect_listener_discovery(facts);

  // SOCKS5: the 60 generic tools (priority 360), the browser on 8080
  // (250 − 1200 but eligible through its port) only after the unknowns (0):
  // 60 tools + the first 12 unknowns by pid.
  std::vector<std::uint16_t> socks5;
  for (std::uint16_t p = 21000; p < 21012; ++p) socks5.push_back(p);
  for (std::uint16_t p = 22000; p < 22060; ++p) socks5.push_back(p);
  // The expected ports ascend although the 22000 range ranks first, so this checks which ports
  // were probed and not the order of probing.
  EXPECT_EQ(fake_probes::probed_ports("SOCKS5"), socks5);
  // CONNECT: eligible, with a signal, no SOCKS5 success: 22002.. (36 of them).
  std::vector<std::uint16_t> connect;
  for (std::uint16_t p = 22002; p < 22038; ++p) connect.push_back(p);
  // CONNECT has a smaller budget of its own. Of the 60 tools two already answered SOCKS5, leaving
  // 58, and 36 of those are asked, from 22002 to 22037.
  EXPECT_EQ(fake_probes::probed_ports("HTTP CONNECT"), connect);

  const ListenerAssessment* socks = assessed(22000);
  ASSERT_NE(socks, nullptr);
  // SOCKS5 gives 8, the generic identity 1 and the live client 3, which makes 12.
  EXPECT_DOUBLE_EQ(socks->score, 8 + 1 + 3);
  const ListenerAssessment* agent = assessed(22002);
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->reasons,
            "HTTP CONNECT / Proxy-Agent + generic proxy/vpn-like process identity (weak) + 1 live local client "
            "connection(s)");
  // Port 22010 lies within both probed ranges and answers neither. It scores 1 + 3 - 0.75 = 3.25,
  // so two failed probes cost the penalty once, and the rest still reaches "investigate".
  const ListenerAssessment* both_failed = assessed(22010);
  ASSERT_NE(both_failed, nullptr);
  EXPECT_DOUBLE_EQ(both_failed->score, 3.25);
  EXPECT_EQ(both_failed->level, "investigate");
  // The browser ranks last at -950. Its reason names the budget and not the common-application
  // skip, because its port made it eligible and it merely came too late.
  const ListenerAssessment* browser = assessed(8080);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->reasons,
            "common proxy port (weak) + common interactive application negative prior + protocol probe budget not "
            "reached");
}

TEST_F(ListenerFacts, PolicyLabelsFromWinInetAndTheEnvironment) {
  process(50, "core");
  process(51, "other");
  listen(50, "::", 7890);  // the only listener on 7890
  listen(51, "0.0.0.0", 8080);
  listen(51, "127.0.0.1", 3128);
  facts.proxy.system_proxy_active = true;
  // The second reference of WinINET to 7890 adds no second label.
  facts.proxy.proxy_server = "http=127.0.0.1:7890;https=127.0.0.1:7890;ftp=192.168.1.5:8080";
  // The reference names the IPv6 loopback while the listener on 3128 is bound to 127.0.0.1. It
  // still matches, so loopback references are not tied to one address family.
  facts.proxy.winhttp_text = "Current WinHTTP proxy settings:\n    Proxy Server(s) :  [::1]:3128\n";
  fake::state().env["HTTP_PROXY"] = "http://localhost:7890";
  fake::state().env["HTTPS_PROXY"] = "";                       // set but empty: skipped
  fake::state().env["ALL_PROXY"] = "socks5://127.0.0.1:7890";
  fake::state().env["SOCKS_PROXY"] = "socks5://10.9.9.9:3128";  // not this machine

  const std::vector<ListenerCandidate> sorted = rank_local_proxy_listeners(facts);
  const ListenerCandidate* core = ranked(sorted, 7890);
  ASSERT_NE(core, nullptr);
  // Labels keep the order in which the sources are read, each once per listener however many of
  // its references match.
  EXPECT_EQ(core->policy_sources, (std::vector<std::string>{"WinINET", "ENV:HTTP_PROXY", "ENV:ALL_PROXY"}));
  // A reference to a LAN address of this machine matches only a socket bound
  // to exactly that address, not the wildcard one.
  EXPECT_FALSE(ranked(sorted, 8080)->explicit_policy);
  // SOCKS_PROXY names the same port but a foreign host, so port equality alone adds no label.
  EXPECT_EQ(ranked(sorted, 3128)->policy_sources, std::vector<std::string>{"WinHTTP"});

  collect_listener_discovery(facts);
  const ListenerAssessment* a = assessed(7890);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->reasons,
            "explicit proxy policy references listener (WinINET, ENV:HTTP_PROXY, ENV:ALL_PROXY) + common proxy port "
            "(weak)");
  // The reference gives 5 and the port 0.5. No probe answer is set up, yet neither the 0.75
  // penalty nor the negative reason appears, unlike for the unknown listeners.
  EXPECT_DOUBLE_EQ(a->score, 5.5);
  // An IPv6 address is bracketed in the endpoint so that its colons stay apart from the port.
  EXPECT_EQ(a->endpoint, "[::]:7890");
}

// Address and port match exactly; the inactive flag alone makes the stored proxy server string
// count for nothing.
TEST_F(ListenerFacts, AnInactiveSystemProxyIsNoReference) {
  process(50, "core");
  listen(50, "127.0.0.1", 7890);
  facts.proxy.system_proxy_active = false;
  facts.proxy.proxy_server = "127.0.0.1:7890";
  EXPECT_FALSE(rank_local_proxy_listeners(facts)[0].explicit_policy);
}

// Each reference settles on one socket, and the owner is checked only afterwards. An ownerless
// first match therefore ends the search with no label rather than passing it to pid 60.
TEST_F(ListenerFacts, AReferenceToASocketWithoutOwnerIsPassedOver) {
  listen(0, "127.0.0.1", 1080);
  process(60, "svc");
  listen(60, "0.0.0.0", 1080);  // later on the same port: the first pick holds
  const std::vector<ProxyEndpoint> references = parse_proxy_endpoints("socks=127.0.0.1:1080", "WinINET");
  EXPECT_TRUE(listener_policy_sources(facts, references).empty());
  // A wildcard reference picks the first socket on the port, whatever its address.
  facts.tcp_listeners.erase(facts.tcp_listeners.begin());
  const ListenerPolicySources sources =
      listener_policy_sources(facts, parse_proxy_endpoints("0.0.0.0:1080", "WinHTTP"));
  // Sources are keyed by "pid|port", which lets one process have different labels on different
  // ports.
  ASSERT_EQ(sources.count("60|1080"), 1u);
  EXPECT_EQ(sources.at("60|1080"), std::vector<std::string>{"WinHTTP"});
}

// Both ports are common proxy ports, but one row has a LAN address and the other no owner. Each
// drops out before scoring, and the known process 10 gets no rollup either.
TEST_F(ListenerFacts, NoCandidateListenerGivesFourEmptyListsAndNoProbe) {
  process(10, "svc");
  listen(10, "192.168.1.5", 7890);
  listen(0, "0.0.0.0", 1080);
  collect_listener_discovery(facts);
  EXPECT_TRUE(facts.listener_assessments.empty());
  EXPECT_TRUE(facts.candidate_listeners.empty());
  EXPECT_TRUE(facts.process_rollups.empty());
  EXPECT_TRUE(facts.candidate_processes.empty());
  EXPECT_TRUE(fake_probes::state().calls.empty());
}

TEST_F(ListenerFacts, TheStageListsFeedTheVerdict) {
  // A core on two SOCKS5 ports, a second process answering CONNECT, and a
  // known tool that answers neither: two protocol owners, three candidate owners.
  process(700, "mihomo");
  listen(700, "127.0.0.1", 7890);
  listen(700, "127.0.0.1", 7891);
  process(800, "privoxy-proxy");
  listen(800, "127.0.0.1", 8118);
  process(900, "tailscaled");
  listen(900, "127.0.0.1", 41112);
  process(950, "svc");
  listen(950, "127.0.0.1", 45000);
  fake_probes::state().socks5_answers = {{7890, true}, {7891, true}};
  fake_probes::state().connect_answers[8118] = "HTTP CONNECT / 407";

  collect_listener_discovery(facts);
  std::vector<std::uint16_t> candidate_ports;
  for (const ListenerAssessment& a : facts.candidate_listeners) candidate_ports.push_back(a.port);
  // Port 45000 is assessed but has no signal, so it is missing here. Port 41112 gets in on its
  // known name alone, without any protocol answer.
  EXPECT_EQ(candidate_ports, (std::vector<std::uint16_t>{7890, 7891, 8118, 41112}));
  ASSERT_EQ(facts.candidate_processes.size(), 3u);
  EXPECT_EQ(facts.candidate_processes[0].pid, 700u);
  EXPECT_EQ(facts.candidate_processes[0].protocol_count, 2u);
  EXPECT_EQ(facts.candidate_processes[0].listener_count, 2u);
  // Five listeners make four rollups because pid 700 owns two. The fourth is the unknown process,
  // which stays at "inventory".
  EXPECT_EQ(facts.process_rollups.size(), 4u);
  EXPECT_EQ(facts.process_rollups[3].level, "inventory");

  compute_interception(facts);
  // The verdict counts owners, not sockets: three answering listeners reduce to two pids.
  EXPECT_EQ(facts.protocol_listener_pids, (std::vector<std::uint32_t>{700, 800}));
  EXPECT_EQ(facts.candidate_listener_pids, (std::vector<std::uint32_t>{700, 800, 900}));
  EXPECT_EQ(facts.protocol_listeners.size(), 3u);
  EXPECT_DOUBLE_EQ(facts.interception.score, 5);
  EXPECT_EQ(facts.interception.level, "POSSIBLE");

  // Without the protocol answers the candidates alone give 2 and "NONE".
  Facts quiet = facts;
  fake_probes::reset();
  // The copy still holds the lists of the first run. Pid 800 disappears below, which shows that
  // the stage replaces its lists instead of appending to them.
  collect_listener_discovery(quiet);
  compute_interception(quiet);
  EXPECT_TRUE(quiet.protocol_listener_pids.empty());
  // Without its CONNECT answer the generic name of pid 800 is too weak to remain a candidate,
  // while 700 and 900 stay as known tools.
  EXPECT_EQ(quiet.candidate_listener_pids, (std::vector<std::uint32_t>{700, 900}));
  EXPECT_DOUBLE_EQ(quiet.interception.score, 2);
  EXPECT_EQ(quiet.interception.level, "NONE");
  EXPECT_EQ(quiet.interception.reasons,
            std::vector<std::string>{"proxy/tunnel-like local listener owner process(es)"});
}

}  // namespace
}  // namespace qv
