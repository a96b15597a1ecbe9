// Which processes become proxy-core candidates and where their controller
// is asked.
#include "facts/core_discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

// Builds a listening socket whose default owner is pid 40, the core under test. Passing another
// pid makes the listener someone else's.
TcpSocketEntry listener(std::string address, std::uint16_t port, std::uint32_t pid = 40) {
  return TcpSocketEntry{std::move(address), "0.0.0.0", kTcpStateListen, pid, port, 0};
}

// Must equal the default pid of listener(); otherwise the listeners written without a pid would no
// longer belong to the core.
constexpr std::uint32_t kCore = 40;

// The local addresses matter as much as the listeners: they decide whether a host name or LAN
// address means this machine, and so whether a local wildcard bind can answer for it.
Facts table(std::vector<TcpSocketEntry> listeners) {
  Facts facts;
  facts.tcp_listeners = std::move(listeners);
  facts.local_addresses_raw = {"localhost", "desk-7"};
  facts.local_addresses_normalized = {"192.168.1.20", "2001:db8::20"};
  return facts;
}

// Each candidate pairs an address with whether the secret may be sent there. Candidates come from
// the configured controller, the core's own listeners and two fixed addresses.
TEST(ControllerCandidates, SortedWithoutRepeatsAndTheSecretOnlyForTheCoresOwn) {
  // Ports 1024 and 7892 yield no candidate, the latter bound to the LAN address alone, and the
  // repeated 7890 yields one. The listener on :: is asked through 127.0.0.1.
  const Facts facts = table({
      listener("127.0.0.1", 7890), listener("::", 7891),     listener("0.0.0.0", 9090),
      listener("127.0.0.1", 1024), listener("192.168.1.20", 7892), listener("::1", 9097),
      listener("127.0.0.2", 7893), listener("127.0.0.1", 7890),
      listener("127.0.0.1", 7894, 41),  // another process's: no candidate of this core
  });
  const std::vector<ControllerCandidate> expected{
      {"127.0.0.1:19090", true},  // the configured controller
      {"127.0.0.1:7890", true},   // bound to 127.0.0.1 itself
      {"127.0.0.1:7891", false},  // "::": 127.0.0.1 may be someone else's
      {"127.0.0.1:7893", false},  // another loopback address
      {"127.0.0.1:9090", true},   // the fixed address, but the core owns 0.0.0.0:9090
      {"127.0.0.1:9097", false},  // the fixed address; the core's ::1 does not make it its own
  };
  EXPECT_EQ(controller_candidates("127.0.0.1:19090", kCore, facts), expected);
}

// With an empty socket table nothing shows that the core owns the fixed ports, so these addresses
// are still asked but without the secret. It is the configuration that can vouch for one of them
// here.
TEST(ControllerCandidates, TheFixedAddressesAreNeverGivenTheSecretByThemselves) {
  const Facts none = table({});
  EXPECT_EQ(controller_candidates("", kCore, none),
            (std::vector<ControllerCandidate>{{"127.0.0.1:9090", false}, {"127.0.0.1:9097", false}}));
  // The configured controller collapses with the fixed text and brings the
  // secret along.
  EXPECT_EQ(controller_candidates("127.0.0.1:9090", kCore, none),
            (std::vector<ControllerCandidate>{{"127.0.0.1:9090", true}, {"127.0.0.1:9097", false}}));
  // A pipe path is no candidate.
  EXPECT_EQ(controller_candidates(R"(\\.\pipe\mihomo)", kCore, none),
            (std::vector<ControllerCandidate>{{"127.0.0.1:9090", false}, {"127.0.0.1:9097", false}}));
  // An https:// controller is asked in plain HTTP: without the secret.
  EXPECT_EQ(controller_candidates("https://127.0.0.1:9443", kCore, none),
            (std::vector<ControllerCandidate>{
                {"127.0.0.1:9090", false}, {"127.0.0.1:9097", false}, {"https://127.0.0.1:9443", false}}));
  // Byte order (digits before ":"); the address text stays as written.
  EXPECT_EQ(controller_candidates(":9090", kCore, none).back(), (ControllerCandidate{":9090", true}));
}

// Being configured, or having a listener of the core on the port, is not enough: the secret
// depends on who would really accept the connection.
TEST(ControllerCandidates, TheSecretIsWithheldWhereAnotherProcessWouldAnswer) {
  // The core (pid 40) on 0.0.0.0:7890 and 127.0.0.1:7891; another process
  // (41) on 127.0.0.1:7890 and 0.0.0.0:7891; the configured controller on
  // 9090, which the table shows in another process's hands.
  const Facts facts = table({listener("0.0.0.0", 7890), listener("127.0.0.1", 7890, 41), listener("127.0.0.1", 7891),
                             listener("0.0.0.0", 7891, 41), listener("::", 9090, 41)});
  // For 7890 the core's wildcard makes it a candidate, but the exact bind of pid 41 would accept,
  // so the flag is false. On 7891 the roles are swapped and it is true. On 9090 the :: listener of
  // pid 41 also takes IPv4 connections, which overrides the configuration. Nothing listens on
  // 9097, so it stays unproven.
  EXPECT_EQ(controller_candidates("127.0.0.1:9090", kCore, facts),
            (std::vector<ControllerCandidate>{{"127.0.0.1:7890", false},
                                              {"127.0.0.1:7891", true},
                                              {"127.0.0.1:9090", false},
                                              {"127.0.0.1:9097", false}}));
}

// Models which listener accepts a connection: an exact address first, then the wildcard of its
// family, and for IPv4 finally a dual-stack ::. A host that can resolve to several addresses
// counts as reaching another process as soon as one of them does.
TEST(ReachesAnotherProcess, AnExactBindWinsOverTheWildcardOfItsFamily) {
  struct Case {
    const char* name;
    std::vector<TcpSocketEntry> listeners;  // all on port 9090
    const char* host;
    bool another;
  };
  // Pid 41 is the other process, while own() takes the default pid 40. Both fix the port to the
  // 9090 that is asked about below.
  const auto other = [](const char* address) { return listener(address, 9090, 41); };
  const auto own = [](const char* address) { return listener(address, 9090); };
  const std::vector<Case> cases{
      {"nothing on the port", {listener("127.0.0.1", 9091, 41)}, "127.0.0.1", false},
      {"another's exact loopback", {own("0.0.0.0"), other("127.0.0.1")}, "127.0.0.1", true},
      {"the core's exact loopback", {other("0.0.0.0"), own("127.0.0.1")}, "127.0.0.1", false},
      {"another's IPv4 wildcard", {other("0.0.0.0")}, "127.0.0.1", true},
      {"the core's IPv4 wildcard before another's ::", {other("::"), own("0.0.0.0")}, "127.0.0.1", false},
      {"another's dual-stack ::", {other("::")}, "127.0.0.1", true},
      {"another's ::1 for an IPv4 host", {other("::1")}, "127.0.0.1", false},
      {"another's ::1", {own("::"), other("::1")}, "::1", true},
      {"another's IPv4 wildcard for ::1", {other("0.0.0.0")}, "::1", false},
      {"another loopback address", {other("127.0.0.2")}, "127.0.0.1", false},
      {"no owner in the table", {listener("127.0.0.1", 9090, 0)}, "127.0.0.1", false},
      {"this machine's LAN address, another's wildcard", {other("0.0.0.0")}, "192.168.1.20", true},
      {"this machine's LAN address bound by the core", {other("0.0.0.0"), own("192.168.1.20")}, "192.168.1.20",
       false},
      {"a remote host reaches no local wildcard", {other("0.0.0.0")}, "203.0.113.9", false},
      {"localhost, another on ::1", {own("127.0.0.1"), other("::1")}, "localhost", true},
      {"localhost, the core on both", {own("127.0.0.1"), own("::1"), other("192.168.1.20")}, "localhost", false},
      {"the host name may be any address of this machine", {own("127.0.0.1"), other("192.168.1.20")}, "desk-7",
       true},
      {"a remote name", {other("0.0.0.0")}, "controller.example", false},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure, which would otherwise show just two booleans.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reaches_another_process(table(c.listeners), c.host, 9090, kCore), c.another);
  }
}

// The empty entry is a probe without a result and the next one was not ok, so the third wins,
// ahead of the equally ok fourth. Its last flag is true and the fourth's is false, which does not
// affect the choice.
TEST(FirstAnsweringController, FirstPresentAndOkInCandidateOrder) {
  const std::vector<std::optional<ControllerProbeResult>> results{
      std::nullopt,
      ControllerProbeResult{"http://127.0.0.1:1", false, false},
      ControllerProbeResult{"http://127.0.0.1:2", true, true},
      ControllerProbeResult{"http://127.0.0.1:3", true, false},
  };
  EXPECT_EQ(first_answering_controller(results)->base_url, "http://127.0.0.1:2");
  // With no ok result among the entries there is no controller at all, not a fallback to the first
  // one present.
  EXPECT_FALSE(first_answering_controller({std::nullopt, results[1]}).has_value());
}

// Merges the pids of known proxy processes, of assessed listeners and of socket owners whose
// identity text names a core tool. Pid 300 comes from two sources and appears once; pid 0 is
// dropped from both lists that contain it, even where the name is mihomo.exe.
TEST(CoreCandidatePids, ThreeSourcesAscendingOnce) {
  const std::vector<ProcessEntry> proxy_processes{{"frpc.exe", "", "", 300}, {"x.exe", "", "", 0}};
  std::vector<ListenerAssessment> candidates(2);
  candidates[0].pid = 200;
  candidates[1].pid = 300;
  // Each identity joins the process name, path and command line, so a match may come from any of
  // them. That is why a proxy switch in a browser's command line has to be discounted, while
  // v2ray-helper in the arguments of code.exe still counts.
  const std::vector<std::pair<std::uint32_t, std::string>> owners{
      {100, R"(mihomo.exe C:\core\mihomo.exe C:\core\mihomo.exe -d C:\core)"},
      // A common application with a proxy switch: not a core tool.
      {110, R"(chrome.exe C:\Program Files\Google\Chrome\chrome.exe chrome.exe --proxy-server=127.0.0.1:7890)"},
      // A common application that runs a known tool.
      {120, R"(code.exe C:\VS Code\code.exe code.exe --ext v2ray-helper)"},
      {130, R"(svchost.exe C:\Windows\System32\svchost.exe svchost.exe -k netsvcs)"},
      {140, R"(ProxyHelper.exe C:\Tools\ProxyHelper.exe )"},
      {0, "mihomo.exe"},
  };
  EXPECT_EQ(core_candidate_pids(proxy_processes, candidates, owners),
            (std::vector<std::uint32_t>{100, 120, 140, 200, 300}));
}

// A broad word such as "proxy" or "tunnel" is enough unless the identity also names a common
// application; msedge.exe with a proxy switch is therefore refused.
TEST(CoreIdentity, BroadKnownAndCommonPatterns) {
  struct Case {
    std::string identity;
    bool core;
  };
  const std::vector<Case> cases{
      {"sing-box.exe", true},
      {"Clash Verge.exe", true},
      {"tunnel-agent", true},
      {"msedge.exe C:\\Edge\\msedge.exe --proxy-server=x", false},
      {"steamwebhelper.exe --proxy", false},
      {"myproxy-code.exe", true},  // "code" is no whole application name here
      {"explorer.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(identity_names_core_tool(c.identity), c.core) << c.identity;
  // This check is narrower than the one above and ignores letter case: sing-box.exe is a core tool
  // but not a mihomo name, while clash-verge.exe counts as one.
  EXPECT_TRUE(is_mihomo_name("Mihomo.exe"));
  EXPECT_TRUE(is_mihomo_name("clash-verge.exe"));
  EXPECT_FALSE(is_mihomo_name("sing-box.exe"));
  EXPECT_FALSE(is_mihomo_name("frpc.exe"));
}

TEST(SocketOwnerPids, AscendingWithoutRepeatsOrZero) {
  // The pids are out of order and include a 0, so the result cannot be right without sorting and
  // filtering.
  const std::vector<TcpSocketEntry> tcp{listener("0.0.0.0", 1, 30), listener("0.0.0.0", 2, 0),
                                        listener("0.0.0.0", 3, 10)};
  // The pid comes before the port in a UdpSocketEntry, so these owners are 30 and 20. Pid 30 also
  // owns a TCP socket and must appear once in the merged list.
  const std::vector<UdpSocketEntry> udp{{"0.0.0.0", 30, 53}, {"0.0.0.0", 20, 5353}};
  EXPECT_EQ(socket_owner_pids(tcp, udp), (std::vector<std::uint32_t>{10, 20, 30}));
}

}  // namespace
}  // namespace qv
