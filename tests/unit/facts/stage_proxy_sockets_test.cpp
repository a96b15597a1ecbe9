// The proxy-registry and tcp-snapshots stages against the fake of the
// Windows layer: what they ask the system and what they keep.
#include <gtest/gtest.h>

#include <algorithm>

#include "facts/collector_stages.h"
#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

constexpr const char* kInternetSettings = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const char* kWinHttpDirect = "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Direct access (no proxy server).\r\n\r\n";

class ProxyAndSocketStages : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    fake::state().netsh_outputs["winhttp show proxy"] = kWinHttpDirect;
  }
  void TearDown() override { fake::reset(); }

  static fake::RegKeyData& settings_key() { return fake::state().registry[kInternetSettings]; }
};

TEST_F(ProxyAndSocketStages, TheRegistryValuesTheWinHttpTextAndTheProcessList) {
  auto& key = settings_key();
  key.values["ProxyEnable"] = fake::reg_dword_value(1);
  key.values["ProxyServer"] = fake::reg_sz_value("http=127.0.0.1:7890;https=127.0.0.1:7890");
  key.values["ProxyOverride"] = fake::reg_sz_value("<local>");
  key.values["AutoConfigURL"] = fake::reg_sz_value("http://user:pass@pac.example/p.pac");
  key.values["AutoDetect"] = fake::reg_dword_value(0);
  fake::state().process_snapshot = {{"[System Process]", "", "", 0}, {"System", "", "", 4},
                                    {"clash-verge.exe", "", "", 4312}, {"Clash.exe", "", "", 4313},
                                    {"explorer.exe", "", "", 5000}};

  Facts facts;
  facts.host_name = "LAB-PC";
  Adapter ethernet;
  ethernet.ipv4_addresses = {{"192.168.1.20", 24}};
  ethernet.ipv6_addresses = {{"fe80::20", 64}};
  facts.adapters = {ethernet};
  collect_proxy_registry(facts);

  EXPECT_EQ(facts.local_addresses_normalized, (std::unordered_set<std::string>{"192.168.1.20", "fe80::20"}));
  EXPECT_EQ(facts.local_addresses_raw, (std::unordered_set<std::string>{"localhost", "lab-pc"}));
  const ProxySettings& proxy = facts.proxy;
  EXPECT_TRUE(proxy.proxy_enable);
  EXPECT_EQ(proxy.proxy_server, "http=127.0.0.1:7890;https=127.0.0.1:7890");
  EXPECT_EQ(proxy.proxy_override, "<local>");
  EXPECT_EQ(proxy.auto_config_url, "http://pac.example/p.pac") << "the password is not kept";
  EXPECT_FALSE(proxy.auto_detect);
  EXPECT_TRUE(proxy.system_proxy_active);
  EXPECT_EQ(proxy.winhttp_text, kWinHttpDirect);
  EXPECT_EQ(fake::state().netsh_log, (std::vector<std::string>{"winhttp show proxy"}));
  EXPECT_EQ(fake::state().open_keys, 0) << "the Internet Settings key is closed";

  EXPECT_EQ(facts.processes_by_pid.size(), 5u);
  EXPECT_EQ(facts.processes_by_pid.at(4312).name, "clash-verge");
  EXPECT_EQ(facts.processes_by_pid.at(5000).name, "explorer");
  EXPECT_EQ(facts.proxy_processes, (std::vector<ProcessEntry>{{"clash-verge", "", "", 4312}}));
  EXPECT_TRUE(proxy.endpoints.empty()) << "the socket stage fills the endpoints";
}

TEST_F(ProxyAndSocketStages, ProxyEnableWrittenAsTheTextOneStillEnables) {
  settings_key().values["ProxyEnable"] = fake::reg_sz_value("1");  // reads as the number 49
  settings_key().values["ProxyServer"] = fake::reg_sz_value("127.0.0.1:7890");
  Facts facts;
  collect_proxy_registry(facts);
  EXPECT_TRUE(facts.proxy.proxy_enable);
  EXPECT_TRUE(facts.proxy.system_proxy_active);
}

TEST_F(ProxyAndSocketStages, WithoutTheSettingsKeyNoProxyIsConfigured) {
  Facts facts;
  facts.host_name = "";
  collect_proxy_registry(facts);
  EXPECT_FALSE(facts.proxy.proxy_enable);
  EXPECT_EQ(facts.proxy.proxy_server, "");
  EXPECT_FALSE(facts.proxy.system_proxy_active);
  EXPECT_EQ(facts.proxy.winhttp_text, kWinHttpDirect);
  EXPECT_EQ(facts.local_addresses_raw, (std::unordered_set<std::string>{"localhost"}));
  EXPECT_TRUE(facts.processes_by_pid.empty());
  EXPECT_TRUE(facts.proxy_processes.empty());
}

TEST_F(ProxyAndSocketStages, ThreeTcpSnapshotsOneUdpSnapshotAndTheSystemProxyOwner) {
  const TcpSocketEntry listen4{"127.0.0.1", "0.0.0.0", kTcpStateListen, 4312, 7890, 0};
  const TcpSocketEntry listen6{"::", "::", kTcpStateListen, 4312, 7890, 0};
  const TcpSocketEntry syn{"192.168.1.20", "1.1.1.1", 3, 5000, 50123, 443};
  const TcpSocketEntry established{"192.168.1.20", "1.1.1.1", kTcpStateEstablished, 5000, 50123, 443};
  const TcpSocketEntry late_listener{"0.0.0.0", "0.0.0.0", kTcpStateListen, 4, 445, 0};
  fake::state().tcp_snapshots = {{listen4, syn, listen6}, {listen4, established, listen6}, {late_listener, listen4}};
  fake::state().udp_snapshot = {{"0.0.0.0", 4, 137}, {"::", 4, 5353}, {"0.0.0.0", 4, 137}};

  Facts facts;
  facts.proxy.proxy_enable = true;
  facts.proxy.proxy_server = "http=127.0.0.1:7890;https=127.0.0.1:7890";
  facts.proxy.system_proxy_active = true;
  facts.processes_by_pid[4312] = ProcessEntry{"clash-verge", "", "", 4312};
  collect_socket_snapshots(facts);

  EXPECT_EQ(fake::state().tcp_snapshot_calls, 3u);
  EXPECT_EQ(facts.tcp_snapshots_read, 3u);
  EXPECT_EQ(facts.tcp_connections, (std::vector<TcpSocketEntry>{listen4, syn, listen6, established, late_listener}));
  EXPECT_EQ(facts.udp_sockets, fake::state().udp_snapshot) << "as the table gave them, repeats included";
  EXPECT_EQ(facts.tcp_listeners, (std::vector<TcpSocketEntry>{listen4, listen6, late_listener}));
  EXPECT_EQ(facts.proxy.endpoints, (std::vector<SystemProxyEndpoint>{{"http=127.0.0.1:7890", 7890, true},
                                                                     {"https=127.0.0.1:7890", 7890, true}}));
  EXPECT_EQ(facts.proxy.owner_name, "clash-verge");
  EXPECT_EQ(facts.proxy.owner_pid, "4312");
  EXPECT_FALSE(facts.proxy.inventory_searched);
}

TEST_F(ProxyAndSocketStages, OnlyTheSnapshotsWhoseTableWasReadAreCounted) {
  // The second read fails: its rows are missed and it is not counted; an
  // empty table that could be read is a snapshot like any other.
  const TcpSocketEntry first{"192.168.1.20", "1.1.1.1", kTcpStateEstablished, 5000, 50123, 443};
  const TcpSocketEntry second{"192.168.1.20", "1.1.1.1", kTcpStateEstablished, 5000, 50124, 443};
  fake::state().tcp_snapshots = {{first}, {second}, {}};
  fake::state().failed_tcp_snapshots = {1};
  Facts facts;
  collect_socket_snapshots(facts);
  EXPECT_EQ(fake::state().tcp_snapshot_calls, 3u);
  EXPECT_EQ(facts.tcp_snapshots_read, 2u);
  EXPECT_EQ(facts.tcp_connections, (std::vector<TcpSocketEntry>{first}));

  fake::reset();
  fake::state().failed_tcp_snapshots = {0, 1, 2};
  Facts none;
  collect_socket_snapshots(none);
  EXPECT_EQ(none.tcp_snapshots_read, 0u);
  EXPECT_TRUE(none.tcp_connections.empty());
}

}  // namespace
}  // namespace qv
