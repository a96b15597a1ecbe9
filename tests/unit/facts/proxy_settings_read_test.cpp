// The proxy-registry stage's rules: local addresses and names, the WinINET
// values, the ".exe" rule and the tool-name pattern.
#include "facts/proxy_settings_read.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace qv {
namespace {

TEST(LocalAddresses, EveryAdapterAddressNormalizedEmptyTextsLeftOut) {
  Adapter ethernet;
  ethernet.ipv4_addresses = {{"192.168.1.20", 24}, {"", 24}};
  ethernet.ipv6_addresses = {{"2001:DB8:0:0::20", 64}, {"FE80::1%7", 64}};
  Adapter loopback;
  loopback.ipv4_addresses = {{"127.0.0.1", 8}};
  loopback.ipv6_addresses = {{"::1", 128}};
  EXPECT_EQ(local_addresses_of({ethernet, loopback}),
            (std::unordered_set<std::string>{"192.168.1.20", "2001:db8::20", "fe80::1", "127.0.0.1", "::1"}));
  EXPECT_TRUE(local_addresses_of({}).empty());
}

TEST(LocalNames, LocalhostAndTheLowerCasedHostName) {
  EXPECT_EQ(local_names_of("LAB-PC"), (std::unordered_set<std::string>{"localhost", "lab-pc"}));
  EXPECT_EQ(local_names_of("ÄRGER-PC"), (std::unordered_set<std::string>{"localhost", "ärger-pc"}))
      << "full Unicode lower-casing";
  EXPECT_EQ(local_names_of(""), (std::unordered_set<std::string>{"localhost"}));
}

TEST(WinInetValues, EnabledWithAServerIsAnActiveSystemProxy) {
  ProxySettings settings;
  apply_wininet_values({1, "127.0.0.1:7890", "<local>", "http://pac.example/p.pac", 1}, settings);
  EXPECT_TRUE(settings.proxy_enable);
  EXPECT_EQ(settings.proxy_server, "127.0.0.1:7890");
  EXPECT_EQ(settings.proxy_override, "<local>");
  EXPECT_EQ(settings.auto_config_url, "http://pac.example/p.pac");
  EXPECT_TRUE(settings.auto_detect);
  EXPECT_TRUE(settings.system_proxy_active);
}

TEST(WinInetValues, ActiveOnlyWhenEnabledAndTheServerIsNotEmpty) {
  const struct {
    std::optional<std::uint32_t> enable;
    std::optional<std::string> server;
    bool enabled, active;
  } cases[] = {
      {1, "", true, false},            // enabled, nothing to use
      {1, std::nullopt, true, false},  // no ProxyServer value
      {0, "127.0.0.1:7890", false, false},
      {std::nullopt, "127.0.0.1:7890", false, false},
      {49, "127.0.0.1:7890", true, true},  // the text "1" read as a number
      {1, " ", true, true},                // not trimmed
  };
  for (const auto& c : cases) {
    ProxySettings settings;
    apply_wininet_values({c.enable, c.server, std::nullopt, std::nullopt, std::nullopt}, settings);
    EXPECT_EQ(settings.proxy_enable, c.enabled) << c.server.value_or("<absent>");
    EXPECT_EQ(settings.system_proxy_active, c.active) << c.server.value_or("<absent>");
  }
}

TEST(WinInetValues, MissingValuesKeepTheirDefaults) {
  ProxySettings settings;
  apply_wininet_values({}, settings);
  EXPECT_FALSE(settings.proxy_enable);
  EXPECT_EQ(settings.proxy_server, "");
  EXPECT_EQ(settings.proxy_override, "");
  EXPECT_EQ(settings.auto_config_url, "");
  EXPECT_FALSE(settings.auto_detect);
  EXPECT_FALSE(settings.system_proxy_active);
}

TEST(WinInetValues, TheAutoConfigUrlIsKeptWithoutUserInformation) {
  ProxySettings settings;
  apply_wininet_values({std::nullopt, std::nullopt, std::nullopt, "http://user:pass@pac.example/p.pac", std::nullopt},
                       settings);
  EXPECT_EQ(settings.auto_config_url, "http://pac.example/p.pac");
}

TEST(ToolNames, LowerCaseToolNamesAnywhereInTheName) {
  const struct {
    const char* name;
    bool tool;
  } cases[] = {
      {"clash-verge", true},
      {"v2rayN", true},
      {"classroom-ssr-tool", true},  // unanchored: "ssr" in the middle
      {"mihomo-windows-amd64", true},
      {"sing-box", true},
      {"singbox", true},
      {"tailscaled", true},
      {"wireguard", true},
      {"my-gost-relay", true},
      {"windscribe", true},
      {"Clash", false},  // case-sensitive
      {"NordVPN", false},
      {"V2RAY", false},
      {"explorer", false},
      {"svchost", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_proxy_tool_name(c.name), c.tool) << c.name;
}

TEST(ProcessSnapshot, NamesLoseEveryLowerCaseExeEndingAndTheLastPidWins) {
  const std::vector<ProcessEntry> snapshot = {
      {"System", "", "", 4},
      {"clash-verge.exe", "", "", 4312},
      {"setup.exe.exe", "", "", 500},
      {"LEGACY.EXE", "", "", 501},
      {"old.exe", "", "", 600},
      {"new.exe", "", "", 600},  // the pid came back for another process
  };
  const auto by_pid = processes_by_pid_from(snapshot);
  ASSERT_EQ(by_pid.size(), 5u);
  EXPECT_EQ(by_pid.at(4312), (ProcessEntry{"clash-verge", "", "", 4312}));
  EXPECT_EQ(by_pid.at(500).name, "setup");
  EXPECT_EQ(by_pid.at(501).name, "LEGACY.EXE");
  EXPECT_EQ(by_pid.at(600).name, "new");
  EXPECT_EQ(by_pid.at(4).name, "System");
}

TEST(ProcessSnapshot, ProxyProcessesInSnapshotOrderWithShortenedNames) {
  const std::vector<ProcessEntry> snapshot = {
      {"explorer.exe", "", "", 1},   {"v2rayN.exe", "", "", 2},    {"Clash.exe", "", "", 3},
      {"NordVPN.exe", "", "", 4},    {"clash-verge.exe", "", "", 5}, {"xray.exe.exe", "", "", 6},
      {"clash.EXE", "", "", 7},
  };
  EXPECT_EQ(proxy_processes_from(snapshot), (std::vector<ProcessEntry>{{"v2rayN", "", "", 2},
                                                                        {"clash-verge", "", "", 5},
                                                                        {"xray", "", "", 6},
                                                                        {"clash.EXE", "", "", 7}}));
}

}  // namespace
}  // namespace qv
