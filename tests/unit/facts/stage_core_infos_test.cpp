// Proxy-core discovery against the fake Windows layer and controllers the
// test starts on 127.0.0.1. A mihomo core is always asked on the fixed
// addresses 127.0.0.1:9090 and :9097 too, so the tests that reach the
// controller own those two ports first (and skip when something else
// holds them: no request may go to a server the test did not start).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "facts/collector_stages.h"
#include "facts/facts.h"
#include "tests/fake_win/fake_win.h"
#include "tests/fixtures/written_outputs.h"
#include "tests/unit/mihomo/controller_test_server.h"
#include "util/unicode_text.h"

namespace qv {
namespace {

using testing::ControllerReplies;
using testing::ControllerTestServer;

constexpr std::uint32_t kCorePid = 4100;
constexpr const char* kSecret = "s3cr3t-Value";

TcpSocketEntry listener(std::string address, std::uint16_t port, std::uint32_t pid = kCorePid) {
  return TcpSocketEntry{std::move(address), "0.0.0.0", kTcpStateListen, pid, port, 0};
}

struct CoreStage : ::testing::Test {
  void SetUp() override {
    fake::reset();
    // The fixed candidates answer like a core that wants a secret they
    // are never given.
    try {
      fixed_9090 = std::make_unique<ControllerTestServer>(ControllerReplies{.secret = "other", .port = 9090});
      fixed_9097 = std::make_unique<ControllerTestServer>(ControllerReplies{.secret = "other", .port = 9097});
    } catch (const std::exception&) {
      GTEST_SKIP() << "127.0.0.1:9090 or :9097 is taken on this machine";
    }
  }

  void add_core(std::string command_line, std::string name = "mihomo.exe") {
    auto& s = fake::state();
    s.process_images[kCorePid] = ProcessEntry{name, R"(C:\core\)" + name, std::move(command_line), kCorePid};
    facts.processes_by_pid[kCorePid] = ProcessEntry{name, "", "", kCorePid};
    facts.proxy_processes.push_back(ProcessEntry{name, "", "", kCorePid});
  }

  std::unique_ptr<ControllerTestServer> fixed_9090, fixed_9097;
  Facts facts;
};

TEST_F(CoreStage, ConfigurationThroughTheCommandLineAndTheSecretOnlyToTheCoresOwn) {
  ControllerTestServer own(ControllerReplies{
      .secret = kSecret,
      .connections = R"({"connections":[{"id":"1","metadata":{"process":"<img src=x onerror=alert(1)>"},)"
                     R"("rule":"MATCH","chains":["DIRECT"]},{"id":"2","chains":["relay"]},{"id":"3"}]})"});
  // Listeners of the core: one on "::1" (a connect to 127.0.0.1 there may
  // reach someone else, so it is asked without the secret).
  ControllerTestServer unowned(ControllerReplies{.secret = "other"});
  facts.tcp_listeners = {listener("::1", unowned.port()), listener("127.0.0.1", 7891)};
  facts.udp_sockets = {{"0.0.0.0", kCorePid, 7891}};
  facts.local_addresses_normalized = {"192.168.1.20"};

  add_core(std::string(R"("C:\core\mihomo.exe" -d C:\core\ -f conf\main.yaml --secret )") + kSecret);
  fake::state().files[R"(C:\core\conf\main.yaml)"] =
      "\xEF\xBB\xBFmixed-port: 7891\r\n"
      "external-controller: " + own.address() + "\r\n"
      "find-process-mode: strict\r\n"
      "tun:\r\n  enable: true\r\n  stack: gvisor\r\n"
      "proxies:\r\n"
      "  - type: socks5\r\n    server: 127.0.0.1\r\n    port: 7891\r\n    name: local\r\n"
      "  - name: lan\r\n    type: ss\r\n    server: 192.168.1.20\r\n    port: 8388\r\n"
      "  - name: remote\r\n    type: ss\r\n    server: 203.0.113.9\r\n    port: 443\r\n"
      "rules:\r\n  - MATCH,DIRECT\r\n";

  collect_core_infos(facts);
  ASSERT_EQ(facts.core_infos.size(), 1u);
  const CoreInfo& core = facts.core_infos[0];
  EXPECT_EQ(facts.core_index_by_pid.at(kCorePid), 0u);
  EXPECT_EQ(core.name, "mihomo.exe");
  EXPECT_EQ(core.image_path, R"(C:\core\mihomo.exe)");
  EXPECT_TRUE(core.is_mihomo);
  EXPECT_EQ(core.config_path, R"(C:\core\conf\main.yaml)");
  EXPECT_EQ(core.tun_stack, "gvisor");
  EXPECT_EQ(core.find_process_mode, "strict");
  EXPECT_EQ(core.proxies, (std::vector<ConfiguredProxy>{{"local", "socks5", "127.0.0.1", 7891},
                                                         {"lan", "ss", "192.168.1.20", 8388}}));
  EXPECT_TRUE(core.api_ok);
  EXPECT_EQ(core.api_endpoint, "http://" + own.address());
  // The entries that name something the graph reads, their texts as sent.
  ASSERT_EQ(core.connections.size(), 2u);
  EXPECT_EQ(core.connections[0]["metadata"]["processName"], "<img src=x onerror=alert(1)>");
  EXPECT_EQ(core.connections[1]["chains"][0], "relay");
  EXPECT_EQ(core.connections_cut_at, std::nullopt);
  EXPECT_EQ(core.process.listeners, facts.tcp_listeners);
  EXPECT_EQ(core.process.udp_sockets, facts.udp_sockets);

  // The secret went to the core's own controller ("/version", then
  // "/connections") and nowhere else.
  EXPECT_EQ(own.authorizations(), (std::vector<std::string>{"Bearer " + std::string(kSecret),
                                                            "Bearer " + std::string(kSecret)}));
  EXPECT_EQ(unowned.authorizations(), (std::vector<std::string>{""}));
  EXPECT_EQ(fixed_9090->authorizations(), (std::vector<std::string>{""}));
  EXPECT_EQ(fixed_9097->authorizations(), (std::vector<std::string>{""}));

  // Nothing kept holds the secret.
  EXPECT_EQ(core.process.command_line, R"("C:\core\mihomo.exe" -d C:\core\ -f conf\main.yaml --secret ***)");
  EXPECT_EQ(core.process.command_line.find(kSecret), std::string::npos);
}

// What the stage keeps of a core, as text.
std::string kept_text(const CoreInfo& core) {
  std::vector<std::string> parts{core.name,        core.image_path, core.process.command_line, core.api_endpoint,
                                 core.config_path, core.tun_stack,  core.find_process_mode};
  for (const ConfiguredProxy& proxy : core.proxies) parts.insert(parts.end(), {proxy.name, proxy.server});
  for (const nlohmann::json& entry : core.connections) parts.push_back(entry.dump());
  return join(parts, "|");
}

TEST_F(CoreStage, TheSecretAsTheCoreReadsItOutOfQuotedArguments) {
  // Launchers quote whole arguments; the core reads its options by the
  // platform's rules. The controller gets the secret so read, and nothing
  // the program keeps or writes holds it.
  struct Case {
    std::string options, secret, kept_options;
  };
  const std::vector<Case> cases{
      {R"(-d C:\core "--secret=hunter2 x")", "hunter2 x", R"(-d C:\core "--secret=***")"},
      {R"("-secret=hunter2")", "hunter2", R"("-secret=***")"},
      {R"("-secret" hunter2 -f C:\core\c.yaml)", "hunter2", R"("-secret" *** -f C:\core\c.yaml)"},
      {R"(-secret="a\"b c")", R"(a"b c)", R"(-secret="***")"},
      {R"(-d "D:\tools -secret x" -secret s3cr3t)", "s3cr3t", R"(-d "D:\tools -secret x" -secret ***)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    facts = Facts{};
    ControllerTestServer own(ControllerReplies{.secret = c.secret});
    const std::string program = R"("C:\core\mihomo.exe" -ext-ctl )" + own.address() + " ";
    add_core(program + c.options);
    collect_core_infos(facts);
    ASSERT_EQ(facts.core_infos.size(), 1u);
    const CoreInfo& core = facts.core_infos[0];
    EXPECT_TRUE(core.api_ok);
    EXPECT_EQ(own.authorizations(), (std::vector<std::string>{"Bearer " + c.secret, "Bearer " + c.secret}));
    EXPECT_EQ(core.process.command_line, program + c.kept_options);
    const std::string hidden = c.secret.substr(0, 7);
    EXPECT_EQ(kept_text(core).find(hidden), std::string::npos);
    EXPECT_FALSE(test::written_outputs(facts).hold(hidden));
  }
}

TEST_F(CoreStage, AnUnownedAnswerGetsNoSecretForItsConnectionsEither) {
  // Only the fixed-port look-alike of another core answers, without a
  // secret; the core's own controller is down.
  fixed_9090.reset();
  ControllerTestServer open_9090(
      ControllerReplies{.connections = R"({"connections":[{"id":"x","rule":"MATCH"}]})", .port = 9090});
  add_core(std::string("mihomo.exe -ext-ctl 127.0.0.1:") + std::to_string(testing::closed_port()) +
           " --secret " + kSecret);
  collect_core_infos(facts);
  ASSERT_EQ(facts.core_infos.size(), 1u);
  EXPECT_TRUE(facts.core_infos[0].api_ok);
  EXPECT_EQ(facts.core_infos[0].api_endpoint, "http://127.0.0.1:9090");
  EXPECT_EQ(facts.core_infos[0].connections.size(), 1u);
  EXPECT_EQ(open_9090.authorizations(), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(facts.core_infos[0].config_path, "");
}

TEST_F(CoreStage, AnHttpsControllerIsAskedWithoutTheSecret) {
  ControllerTestServer own(ControllerReplies{.secret = kSecret});
  add_core("mihomo.exe --external-controller=https://" + own.address() + " --secret=\"" + kSecret + "\"");
  collect_core_infos(facts);
  ASSERT_EQ(facts.core_infos.size(), 1u);
  EXPECT_FALSE(facts.core_infos[0].api_ok);
  EXPECT_EQ(facts.core_infos[0].api_endpoint, "");
  EXPECT_EQ(own.authorizations(), (std::vector<std::string>{""}));
  EXPECT_EQ(facts.core_infos[0].process.command_line,
            "mihomo.exe --external-controller=https://" + own.address() + " --secret=\"***\"");
}

TEST_F(CoreStage, TheConfigurationIsReadOnlyUpToFourMebibytes) {
  ControllerTestServer own(ControllerReplies{.secret = kSecret});
  const std::string head = "secret: " + std::string(kSecret) + "\nexternal-controller: " + own.address() + "\n";
  const std::size_t limit = 4u * 1024 * 1024;
  add_core(R"(mihomo.exe -f C:\core\c.yaml)");

  fake::state().files[R"(C:\core\c.yaml)"] = head + std::string(limit - head.size(), '#');
  collect_core_infos(facts);
  EXPECT_TRUE(facts.core_infos.at(0).api_ok);

  fake::state().files[R"(C:\core\c.yaml)"] = head + std::string(limit - head.size() + 1, '#');
  collect_core_infos(facts);
  EXPECT_FALSE(facts.core_infos.at(0).api_ok);
  EXPECT_EQ(facts.core_infos.at(0).config_path, R"(C:\core\c.yaml)");
  // No lines were read, so the controller and the secret were unknown.
  EXPECT_EQ(own.authorizations(), (std::vector<std::string>{"Bearer " + std::string(kSecret),
                                                            "Bearer " + std::string(kSecret)}));
}

TEST_F(CoreStage, AUtf16ConfigurationWithLoneCarriageReturnsAndACutConnectionList) {
  // The controller lists more than the 4 MiB the client keeps.
  std::string connections = R"({"connections":[)";
  std::size_t sent = 0;
  while (connections.size() < 4u * 1024 * 1024 + 65536) {
    connections += R"({"metadata":{"process":"app.exe"},"rule":"MATCH","chains":["local"],"pad":")" +
                   std::string(200, '.') + R"("},)";
    ++sent;
  }
  connections += "{}]}";
  ControllerTestServer own(ControllerReplies{.connections = connections});
  add_core(R"(mihomo.exe -d C:\core)");
  // UTF-16 with its mark, a lone carriage return after every line.
  const std::string text = "external-controller: " + own.address() +
                           "\rproxies:\r  - name: local\r    server: 127.0.0.1\r    port: 7891\r"
                           "  - name: \u00e9t\u00e9\r    server: 127.0.0.1\r    port: 7892\r";
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : utf8_to_utf16(text)) bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  fake::state().files[R"(C:\core\config.yaml)"] = bytes;
  facts.local_addresses_normalized = {"127.0.0.1"};

  collect_core_infos(facts);
  ASSERT_EQ(facts.core_infos.size(), 1u);
  const CoreInfo& core = facts.core_infos[0];
  EXPECT_EQ(core.proxies, (std::vector<ConfiguredProxy>{{"local", "", "127.0.0.1", 7891},
                                                         {"\u00e9t\u00e9", "", "127.0.0.1", 7892}}));
  EXPECT_EQ(core.api_endpoint, "http://" + own.address());
  // The core's facts keep the entries before the cut and say where it was.
  ASSERT_TRUE(core.connections_cut_at.has_value());
  EXPECT_EQ(core.connections.size(), *core.connections_cut_at);
  EXPECT_GT(core.connections.size(), 14000u);
  EXPECT_LT(core.connections.size(), sent);
  EXPECT_EQ(core.connections.back()["chains"][0], "local");
}

// Whose listener a controller request reaches, by the socket table: the
// secret goes only where no other known process would answer. The test's
// controller on 127.0.0.1:P plays whoever the table says listens there.
struct ReachCase {
  const char* name;
  bool configured;  // the core names 127.0.0.1:P with -ext-ctl
  std::vector<std::pair<std::uint32_t, const char*>> rows;  // (pid, address) of the listeners on P
  bool secret_sent;
};

TEST_F(CoreStage, TheSecretGoesOnlyWhereNoOtherProcessListens) {
  constexpr std::uint32_t kOther = 999;
  const std::vector<ReachCase> cases{
      {"the core on 0.0.0.0, another process on 127.0.0.1", false, {{kCorePid, "0.0.0.0"}, {kOther, "127.0.0.1"}},
       false},
      {"the configured port held by another process on 127.0.0.1", true, {{kOther, "127.0.0.1"}}, false},
      {"the configured port held by another process on 0.0.0.0", true, {{kOther, "0.0.0.0"}}, false},
      {"the configured port held by another process on :: (dual stack)", true, {{kOther, "::"}}, false},
      {"the core's own 127.0.0.1 wins over another's wildcard", true,
       {{kOther, "0.0.0.0"}, {kCorePid, "127.0.0.1"}}, true},
      {"the core's own 0.0.0.0 wins over another's ::", false, {{kOther, "::"}, {kCorePid, "0.0.0.0"}}, true},
      {"another process on 127.0.0.2 is not reached", true, {{kOther, "127.0.0.2"}}, true},
      {"another process on ::1 is not reached", true, {{kOther, "::1"}, {kCorePid, "0.0.0.0"}}, true},
      {"no owner in the table (as under Wine)", true, {{0, "127.0.0.1"}}, true},
      {"nothing in the table on the port", true, {}, true},
      {"the core's own 127.0.0.1", false, {{kCorePid, "127.0.0.1"}}, true},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.name);
    facts = Facts{};
    fake::reset();
    ControllerTestServer controller(ControllerReplies{.secret = kSecret});
    const std::uint16_t port = controller.port();
    facts.processes_by_pid[kOther] = ProcessEntry{"other.exe", "", "", kOther};
    for (const auto& [pid, address] : c.rows) facts.tcp_listeners.push_back(listener(address, port, pid));
    add_core(std::string("mihomo.exe ") + (c.configured ? "-ext-ctl 127.0.0.1:" + std::to_string(port) + " " : "") +
             "-secret " + kSecret);

    collect_core_infos(facts);
    ASSERT_EQ(facts.core_infos.size(), 1u);
    const std::string bearer = "Bearer " + std::string(kSecret);
    if (c.secret_sent) {
      EXPECT_EQ(controller.authorizations(), (std::vector<std::string>{bearer, bearer}));
      EXPECT_TRUE(facts.core_infos[0].api_ok);
      EXPECT_EQ(facts.core_infos[0].api_endpoint, "http://" + controller.address());
    } else {
      EXPECT_EQ(controller.authorizations(), (std::vector<std::string>{""}));
      EXPECT_FALSE(facts.core_infos[0].api_ok);
    }
    EXPECT_EQ(fixed_9090->authorizations(), (std::vector<std::string>{""}));
    EXPECT_EQ(fixed_9097->authorizations(), (std::vector<std::string>{""}));
    // Fresh fixed controllers for the next case.
    fixed_9090.reset();
    fixed_9097.reset();
    fixed_9090 = std::make_unique<ControllerTestServer>(ControllerReplies{.secret = "other", .port = 9090});
    fixed_9097 = std::make_unique<ControllerTestServer>(ControllerReplies{.secret = "other", .port = 9097});
  }
}

TEST_F(CoreStage, ACoreThatOwns9090GetsItsSecretThere) {
  fixed_9090.reset();
  ControllerTestServer own_9090(ControllerReplies{.secret = kSecret, .port = 9090});
  facts.tcp_listeners = {listener("127.0.0.1", 9090), listener("0.0.0.0", 9097, 999)};
  add_core(std::string("mihomo.exe -secret ") + kSecret);
  collect_core_infos(facts);
  ASSERT_EQ(facts.core_infos.size(), 1u);
  EXPECT_TRUE(facts.core_infos[0].api_ok);
  EXPECT_EQ(facts.core_infos[0].api_endpoint, "http://127.0.0.1:9090");
  const std::string bearer = "Bearer " + std::string(kSecret);
  EXPECT_EQ(own_9090.authorizations(), (std::vector<std::string>{bearer, bearer}));
  EXPECT_EQ(fixed_9097->authorizations(), (std::vector<std::string>{""}));
}

TEST(CoreStageCandidates, WhoBecomesACandidate) {
  fake::reset();
  auto& s = fake::state();
  Facts facts;
  // A proxy process whose name matches no core pattern.
  facts.proxy_processes = {ProcessEntry{"frpc.exe", "", "", 50}};
  facts.processes_by_pid[50] = ProcessEntry{"frpc.exe", "", "", 50};
  // A listener owner whose command line names a known tool.
  facts.tcp_listeners = {listener("0.0.0.0", 1080, 60), listener("0.0.0.0", 9222, 70)};
  s.process_images[60] = ProcessEntry{"helper.exe", R"(C:\x\helper.exe)", "helper.exe --core xray", 60};
  // A browser with a proxy switch: common application, no known tool.
  facts.processes_by_pid[70] = ProcessEntry{"chrome.exe", "", "", 70};
  s.process_images[70] = ProcessEntry{"chrome.exe", R"(C:\Chrome\chrome.exe)",
                                      "chrome.exe --proxy-server=127.0.0.1:7890 --secret abc", 70};
  // ... unless it owns a candidate listener.
  ListenerAssessment scored;
  scored.pid = 80;
  scored.endpoint = "127.0.0.1:7890";
  facts.candidate_listeners = {scored};
  s.process_images[80] = ProcessEntry{"chrome.exe", "", "chrome.exe --secret abc", 80};

  collect_core_infos(facts);
  ASSERT_EQ(facts.core_infos.size(), 3u);
  EXPECT_EQ(facts.core_infos[0].pid, 50u);
  EXPECT_EQ(facts.core_infos[0].name, "frpc.exe");
  EXPECT_EQ(facts.core_infos[0].image_path, "");  // the process cannot be opened
  EXPECT_FALSE(facts.core_infos[0].is_mihomo);
  EXPECT_EQ(facts.core_infos[1].pid, 60u);
  EXPECT_EQ(facts.core_infos[1].name, "helper.exe");  // the image's name: the snapshot has none
  EXPECT_EQ(facts.core_infos[1].process.listeners, (std::vector<TcpSocketEntry>{facts.tcp_listeners[0]}));
  EXPECT_EQ(facts.core_infos[2].pid, 80u);
  EXPECT_EQ(facts.core_infos[2].assessments, facts.candidate_listeners);
  // A non-core keeps no secret option's value either; nothing was asked.
  EXPECT_EQ(facts.core_infos[2].process.command_line, "chrome.exe --secret ***");
  EXPECT_FALSE(facts.core_infos[2].api_ok);
  for (const CoreInfo& core : facts.core_infos) EXPECT_FALSE(core.is_mihomo) << core.name;
  EXPECT_EQ(facts.core_index_by_pid.size(), 3u);
  EXPECT_EQ(facts.core_index_by_pid.at(80), 2u);
}

}  // namespace
}  // namespace qv
