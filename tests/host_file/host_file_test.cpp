#include "tests/host_file/host_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "util/ip_address.h"
#include "win/adapters.h"
#include "win/file_search.h"
#include "win/processes.h"
#include "win/registry.h"
#include "win/services.h"
#include "win/socket_tables.h"
#include "win/system.h"

namespace qv {
namespace {

class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }

  // Loads into the fake's own state, as the runner does.
  void load(const std::string& text) {
    const auto fault = host_file::load_host_text(text, fake::state());
    ASSERT_FALSE(fault) << *fault;
  }
};

TEST_F(HostFileTest, AdapterDefaultsAndCanonicalAddresses) {
  load(R"({"adapters": [
    {"friendly_name": "eth0", "if_index": 7,
     "ipv4_addresses": ["192.168.77.10/24"], "ipv6_addresses": ["2001:DB8:0:0::0001/64"],
     "gateways": ["192.168.77.1", "FE80::1"], "dhcpv4_server": "192.168.77.1"},
    {"friendly_name": "tun", "if_index": 9, "ipv6_if_index": 12, "if_type": 53, "oper_up": false}]})");
  const auto& adapters = fake::state().adapters;
  ASSERT_EQ(adapters.size(), 2u);
  const Adapter& eth = adapters[0];
  EXPECT_EQ(eth.ipv4_addresses, (std::vector<std::pair<std::string, std::uint8_t>>{{"192.168.77.10", 24}}));
  EXPECT_EQ(eth.ipv6_addresses.at(0).first, "2001:db8::1");
  EXPECT_EQ(eth.gateways, (std::vector<std::string>{"192.168.77.1", "fe80::1"}));
  EXPECT_EQ(eth.if_type, 6u);
  EXPECT_EQ(eth.mtu, 1500u);
  EXPECT_TRUE(eth.oper_up);
  EXPECT_FALSE(eth.dhcp_enabled);
  EXPECT_EQ(eth.ipv6_if_index, 7u) << "the IPv6 index defaults to the IPv4 one";
  EXPECT_EQ(adapters[1].ipv6_if_index, 12u);
  EXPECT_FALSE(adapters[1].oper_up);
}

TEST_F(HostFileTest, RoutesListIpv4FirstAndUnlistedBestRoutesFollowTheTable) {
  load(R"({
    "adapters": [{"friendly_name": "eth0", "if_index": 7, "ipv4_addresses": ["192.168.77.10/24"]},
                 {"friendly_name": "tun", "if_index": 9, "ipv4_addresses": ["198.18.0.1/30"]}],
    "routes": [{"destination": "::/0", "next_hop": "fe80::1", "if_index": 7},
               {"destination": "0.0.0.0/0", "next_hop": "192.168.77.1", "if_index": 7, "metric": 25},
               {"destination": "0.0.0.0/1", "next_hop": "198.18.0.2", "if_index": 9},
               {"destination": "192.168.77.0/24", "if_index": 7}],
    "best_routes": {"10.0.0.1": {"next_hop": "192.168.77.1", "source": "192.168.77.10", "if_index": 7}}})");
  const auto routes = fake::state().routes;
  ASSERT_EQ(routes.size(), 4u);
  EXPECT_EQ(routes[0], (RouteEntry{"0.0.0.0", "192.168.77.1", 7, 25, AddressFamily::IPv4, 0}));
  EXPECT_EQ(routes[2], (RouteEntry{"192.168.77.0", "0.0.0.0", 7, 0, AddressFamily::IPv4, 24})) << "on-link by default";
  EXPECT_EQ(routes[3], (RouteEntry{"::", "fe80::1", 7, 0, AddressFamily::IPv6, 0})) << "IPv6 rows after the IPv4 ones";

  // A listed destination is answered as listed, even against the table.
  EXPECT_EQ(best_route_for(*parse_ip_literal("10.0.0.1")), (BestRoute{"192.168.77.1", "192.168.77.10", 7, AddressFamily::IPv4}));
  // Others the way the system chooses: the /1 through the TUN wins.
  EXPECT_EQ(best_route_for(*parse_ip_literal("8.8.8.8")), (BestRoute{"198.18.0.2", "198.18.0.1", 9, AddressFamily::IPv4}));
  EXPECT_EQ(best_route_for(*parse_ip_literal("192.168.77.5")), (BestRoute{"0.0.0.0", "192.168.77.10", 7, AddressFamily::IPv4}));
}

TEST_F(HostFileTest, ProcessesAnswerTheSnapshotAndTheImageQuery) {
  load(R"({"processes": [
    {"pid": 4100, "image_path": "C:\\Tools\\mihomo.exe", "command_line": "mihomo.exe -d C:\\Tools -f c.yaml"},
    {"pid": 4200, "name": "svchost.exe", "openable": false},
    {"pid": 4300, "name": "Renamed.exe", "image_path": "C:\\Apps\\real.exe"}]})");
  EXPECT_EQ(snapshot_processes(), (std::vector<ProcessEntry>{{"mihomo.exe", "", "", 4100},
                                                             {"svchost.exe", "", "", 4200},
                                                             {"Renamed.exe", "", "", 4300}}));
  EXPECT_EQ(query_process_image(4100),
            (ProcessEntry{"mihomo.exe", "C:\\Tools\\mihomo.exe", "mihomo.exe -d C:\\Tools -f c.yaml", 4100}));
  EXPECT_FALSE(query_process_image(4200)) << "a process that cannot be opened";
  EXPECT_EQ(query_process_image(4300)->name, "real.exe") << "the image query names the image's file";
}

TEST_F(HostFileTest, ServicesAndDriversAreRunningEntriesOfTheirTypes) {
  load(R"({"services": [{"name": "WireGuardTunnel$wg0", "display_name": "WireGuard Tunnel: wg0"}],
           "drivers": [{"name": "wintun", "binary_path": "\\SystemRoot\\System32\\drivers\\wintun.sys"}]})");
  EXPECT_EQ(list_running_services(kServiceTypeServices),
            (std::vector<ServiceEntry>{{"WireGuardTunnel$wg0", "WireGuard Tunnel: wg0", "Running", ""}}));
  EXPECT_EQ(list_running_services(kServiceTypeDrivers).at(0).binary_path,
            "\\SystemRoot\\System32\\drivers\\wintun.sys");
}

TEST_F(HostFileTest, RegistryValuesReadAsTheSystemStoresThem) {
  load(R"({"registry": {
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings": {
      "ProxyServer": "127.0.0.1:10809", "ProxyEnable": 1, "AsText": "1",
      "Multi": {"type": "REG_MULTI_SZ", "data": ["a", "b"]},
      "Big": {"type": "REG_QWORD", "data": 4294967296},
      "Raw": {"type": "REG_BINARY", "data": "0a0B"},
      "Empty": {"type": "REG_BINARY", "data": ""}}}})");
  ASSERT_FALSE(reg_open_key(RegRoot::LocalMachine, "Software\\Microsoft")) << "the other hive";
  const auto parent = reg_open_key(RegRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion");
  ASSERT_TRUE(parent) << "a key's parents exist";
  EXPECT_EQ(reg_enum_subkey_names(*parent), std::vector<std::string>{"Internet Settings"});
  reg_close_key(*parent);

  const auto key =
      reg_open_key(RegRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
  ASSERT_TRUE(key);
  EXPECT_EQ(reg_read_string(*key, "ProxyServer"), "127.0.0.1:10809");
  EXPECT_FALSE(reg_read_dword(*key, "ProxyServer")) << "longer than 4 bytes";
  EXPECT_EQ(reg_read_dword(*key, "ProxyEnable"), 1u);
  EXPECT_EQ(reg_read_string(*key, "ProxyEnable"), "1");
  EXPECT_EQ(reg_read_dword(*key, "AsText"), 49u) << "the text \"1\" is the bytes 31 00 00 00";
  EXPECT_EQ(reg_read_string(*key, "Multi"), std::string("a\0b", 3));
  EXPECT_FALSE(reg_read_dword(*key, "Big"));
  EXPECT_EQ(reg_read_dword(*key, "Raw"), 0x0B0Au);
  EXPECT_EQ(reg_enum_value_texts(*key),
            (std::vector<std::pair<std::string, std::string>>{{"ProxyServer", "127.0.0.1:10809"},
                                                              {"ProxyEnable", "1"},
                                                              {"AsText", "1"},
                                                              {"Multi", std::string("a\0b", 3)},
                                                              {"Big", std::string("\0\0\x01", 3)},
                                                              {"Raw", "\u0b0a"},
                                                              {"Empty", ""}}))
      << "the file's order; data of 0 bytes reads as \"\"";
  reg_close_key(*key);
}

TEST_F(HostFileTest, TcpRowsFillTheSnapshotsTheyAreSeenIn) {
  load(R"({"tcp": [
    {"local_address": "::1", "local_port": 9090, "pid": 4100},
    {"local_address": "127.0.0.1", "local_port": 7890, "pid": 4100},
    {"local_address": "192.168.77.10", "local_port": 50000, "remote_address": "203.0.113.5",
     "remote_port": 443, "state": "established", "pid": 4100, "snapshots": [2, 3]},
    {"local_address": "192.168.77.10", "local_port": 50001, "remote_address": "203.0.113.6",
     "remote_port": 80, "state": 11, "snapshots": [1]}],
    "udp": [{"local_address": "::", "local_port": 53}, {"local_address": "0.0.0.0", "local_port": 53, "pid": 7}]})");
  const TcpSocketEntry v4_listener{"127.0.0.1", "0.0.0.0", 2, 4100, 7890, 0};
  const TcpSocketEntry v6_listener{"::1", "::", 2, 4100, 9090, 0};
  const TcpSocketEntry later{"192.168.77.10", "203.0.113.5", 5, 4100, 50000, 443};
  const TcpSocketEntry closing{"192.168.77.10", "203.0.113.6", 11, 0, 50001, 80};
  EXPECT_EQ(tcp_table_snapshot(), (std::vector<TcpSocketEntry>{v4_listener, closing, v6_listener}));
  EXPECT_EQ(tcp_table_snapshot(), (std::vector<TcpSocketEntry>{v4_listener, later, v6_listener}));
  EXPECT_EQ(tcp_table_snapshot(), (std::vector<TcpSocketEntry>{v4_listener, later, v6_listener}));
  EXPECT_EQ(tcp_table_snapshot(), (std::vector<TcpSocketEntry>{v4_listener, later, v6_listener}))
      << "a fourth call sees the third snapshot";
  EXPECT_EQ(udp_table_snapshot(), (std::vector<UdpSocketEntry>{{"0.0.0.0", 7, 53}, {"::", 0, 53}}));
}

TEST_F(HostFileTest, FilesGiveTheirFoldersWalksAndSubfolders) {
  load(R"({"files": {
      "C:\\Users\\lab\\.config\\mihomo\\config.yaml": "mixed-port: 7890\n",
      "C:\\Users\\lab\\.config\\mihomo\\profiles\\a.YML": "",
      "C:\\Users\\lab\\.config\\mihomo\\notes.md": "x"},
    "folders": ["C:\\Program Files\\Clash Verge"]})");
  EXPECT_EQ(read_file_bytes("C:\\Users\\lab\\.config\\mihomo\\config.yaml"), "mixed-port: 7890\n");
  EXPECT_FALSE(read_file_bytes("C:\\Users\\lab\\.config\\mihomo"));
  const std::string mihomo = "C:\\Users\\lab\\.config\\mihomo";
  EXPECT_EQ(find_files_by_extension(mihomo, 1, {"yaml", "yml"}),
            std::vector<std::string>{mihomo + "\\config.yaml"});
  EXPECT_EQ(find_files_by_extension(mihomo + "\\", 2, {"yaml", "yml"}),
            (std::vector<std::string>{mihomo + "\\config.yaml", mihomo + "\\profiles\\a.YML"}))
      << "two levels, extensions in any letter case";
  EXPECT_EQ(list_subdirectories("C:\\Users\\lab\\.config"), std::vector<std::string>{mihomo});
  EXPECT_EQ(list_subdirectories(mihomo), std::vector<std::string>{mihomo + "\\profiles"});
  EXPECT_EQ(list_subdirectories("C:\\"), (std::vector<std::string>{"C:\\Users", "C:\\Program Files"}));
  EXPECT_TRUE(list_subdirectories("C:\\Program Files\\Clash Verge").empty());
}

TEST_F(HostFileTest, AFileOfPiecesAndRepeats) {
  load(R"({"files": {
      "C:\\core\\config.yaml": [{"repeat": "\n", "times": 5}, "secret: s\n", {"repeat": "ab", "times": 2}],
      "C:\\core\\empty.yaml": [],
      "C:\\core\\none.yaml": [{"repeat": "x", "times": 0}]}})");
  EXPECT_EQ(read_file_bytes("C:\\core\\config.yaml"), "\n\n\n\n\nsecret: s\nabab");
  EXPECT_EQ(read_file_bytes("C:\\core\\empty.yaml"), "");
  EXPECT_EQ(read_file_bytes("C:\\core\\none.yaml"), "");
}

TEST_F(HostFileTest, NamesAreFoundWhateverTheirLetterCase) {
  load(R"({"registry": {
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Clash Verge": {"DisplayName": "Clash Verge"},
      "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run": {"Clash": "C:\\Apps\\clash.exe"}},
    "environment": {"AppData": "C:\\Users\\lab\\AppData\\Roaming"},
    "files": {"C:\\Users\\Lab\\a.yaml": "a", "C:\\users\\lab\\b.yaml": "b"}})");
  const auto version = reg_open_key(RegRoot::LocalMachine, "software\\microsoft\\windows\\currentversion");
  ASSERT_TRUE(version);
  EXPECT_EQ(reg_enum_subkey_names(*version), (std::vector<std::string>{"Run", "Uninstall"}))
      << "one key, whichever spelling the file used first";
  reg_close_key(*version);
  const auto run = reg_open_key(RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  ASSERT_TRUE(run);
  EXPECT_EQ(reg_read_string(*run, "CLASH"), "C:\\Apps\\clash.exe");
  reg_close_key(*run);
  EXPECT_EQ(env_var("APPDATA"), "C:\\Users\\lab\\AppData\\Roaming");
  EXPECT_EQ(read_file_bytes("C:\\USERS\\LAB\\A.YAML"), "a");
  EXPECT_EQ(find_files_by_extension("c:\\users\\lab", 1, {"yaml"}).size(), 2u);
  EXPECT_EQ(list_subdirectories("C:"), std::vector<std::string>{"C:\\Users"});
}

TEST_F(HostFileTest, ProcessLevelFacilities) {
  load(R"({"environment": {"COMPUTERNAME": "LAB-PC", "APPDATA": "C:\\Users\\lab\\AppData\\Roaming"},
           "echo": {"192.168.77.1": 3, "fe80::1%7": 0, "223.5.5.5": null},
           "netsh": {"wlan show interfaces": "There is no wireless interface on the system.\r\n"},
           "local_time": "2024-12-31 23:59:58", "processors": 2, "ui_language": 2052, "pid": 77,
           "current_directory": null, "description": "ignored"})");
  const fake::WinState& s = fake::state();
  EXPECT_EQ(s.env.at("COMPUTERNAME"), "LAB-PC");
  EXPECT_EQ(s.pings.at("192.168.77.1"), (PingResult{true, 3}));
  EXPECT_EQ(s.pings.at("fe80::1%7"), (PingResult{true, 0})) << "a target is kept as written";
  EXPECT_FALSE(s.pings.contains("223.5.5.5")) << "null: no reply";
  EXPECT_EQ(s.netsh_outputs.at("wlan show interfaces"), "There is no wireless interface on the system.\r\n");
  EXPECT_EQ(format_local_timestamp(s.now), "20241231-235958");
  EXPECT_EQ(s.processors, 2u);
  EXPECT_EQ(s.ui_language, 2052u);
  EXPECT_EQ(s.pid, 77u);
  EXPECT_FALSE(s.cwd);
}

TEST_F(HostFileTest, ANameGivenTwiceTakesTheLastValue) {
  load(R"({"processors": 2, "processors": 3})");
  EXPECT_EQ(fake::state().processors, 3u);
}

// One line per fault, naming the field.
struct FaultCase {
  const char* text;
  const char* line;
};

class HostFileFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(HostFileFaultTest, NamesTheField) {
  fake::WinState state;
  const auto fault = host_file::load_host_text(GetParam().text, state);
  ASSERT_TRUE(fault);
  EXPECT_EQ(*fault, GetParam().line);
  EXPECT_EQ(fault->find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostFileFaultTest,
    ::testing::Values(
        FaultCase{R"({"adapter": []})", "unknown field adapter"},
        FaultCase{R"({"adapters": [{"friendly_name": "eth0", "ifindex": 7}]})", "unknown field adapters[0].ifindex"},
        FaultCase{R"({"adapters": [{}, {"if_index": "7"}]})",
                  "field adapters[1].if_index: expected a whole number from 0 to 4294967295, found a text"},
        FaultCase{R"({"adapters": [{"if_index": -1}]})",
                  "field adapters[0].if_index: expected a whole number from 0 to 4294967295, found the number -1"},
        FaultCase{R"({"adapters": [{"if_index": 7.5}]})",
                  "field adapters[0].if_index: expected a whole number from 0 to 4294967295, found the number 7.5"},
        FaultCase{R"({"adapters": [{"oper_up": 1}]})",
                  "field adapters[0].oper_up: expected true or false, found the number 1"},
        FaultCase{R"({"adapters": [{"ipv4_addresses": ["10.0.0.1"]}]})",
                  "field adapters[0].ipv4_addresses[0]: expected an IPv4 address with its prefix length, like "
                  "\"192.168.1.10/24\", found \"10.0.0.1\""},
        FaultCase{R"({"adapters": [{"ipv6_addresses": ["10.0.0.1/8"]}]})",
                  "field adapters[0].ipv6_addresses[0]: expected an IPv6 address with its prefix length, like "
                  "\"fe80::1/64\", found \"10.0.0.1/8\""},
        FaultCase{R"({"adapters": {}})", "field adapters: expected a list, found an object"},
        FaultCase{R"({"routes": [{"next_hop": "10.0.0.1"}]})",
                  "field routes[0].destination: missing (it has no default)"},
        FaultCase{R"({"routes": [{"destination": "0.0.0.0/0", "next_hop": "fe80::1"}]})",
                  "field routes[0].next_hop: expected an IPv4 address, found \"fe80::1\""},
        FaultCase{R"({"best_routes": {"gateway": {}}})",
                  "field best_routes[\"gateway\"]: the name of an entry is the destination address, found "
                  "\"gateway\""},
        FaultCase{R"({"pnp_devices": [{"net_cfg_instance_id": ""}]})",
                  "field pnp_devices[0].net_cfg_instance_id: must not be empty (the system leaves such devices out)"},
        FaultCase{R"({"processes": [{"pid": 8}, {"pid": 8}]})",
                  "field processes[1].pid: process id 8 is given twice"},
        FaultCase{R"({"tcp": [{"local_address": "127.0.0.1", "local_port": 70000}]})",
                  "field tcp[0].local_port: expected a whole number from 0 to 65535, found the number 70000"},
        FaultCase{R"({"tcp": [{"local_address": "127.0.0.1", "local_port": 1, "state": "LISTEN"}]})",
                  "field tcp[0].state: expected a state name (listen, established, time_wait, ...), found "
                  "\"LISTEN\""},
        FaultCase{R"({"tcp": [{"local_address": "127.0.0.1", "local_port": 1, "snapshots": [4]}]})",
                  "field tcp[0].snapshots[0]: expected a snapshot number from 1 to 3, found the number 4"},
        FaultCase{R"({"registry": {"HKEY_CURRENT_USER\\Software": {}}})",
                  "field registry[\"HKEY_CURRENT_USER\\Software\"]: the name of a key is \"HKLM\\\\\" or "
                  "\"HKCU\\\\\" and its path, like \"HKLM\\\\SOFTWARE\\\\Microsoft\", found "
                  "\"HKEY_CURRENT_USER\\Software\""},
        FaultCase{R"({"registry": {"HKLM\\X": {"V": {"type": "REG_DWORD", "data": "1"}}}})",
                  "field registry[\"HKLM\\X\"][\"V\"].data: expected a whole number from 0 to 4294967295, found "
                  "a text"},
        FaultCase{R"({"registry": {"HKLM\\X": {"V": [1]}}})",
                  "field registry[\"HKLM\\X\"][\"V\"]: expected a text (REG_SZ), a whole number (REG_DWORD) or "
                  "an object with \"type\" and \"data\", found a list"},
        FaultCase{R"({"echo": {"10.0.0.1": true}})",
                  "field echo[\"10.0.0.1\"]: expected the reply time in ms (0 to 1400) or null for no reply, found "
                  "true or false"},
        FaultCase{R"({"echo": {"10.0.0.1": 18446744073709551615}})",
                  "field echo[\"10.0.0.1\"]: expected the reply time in ms (0 to 1400) or null for no reply, found "
                  "the number 18446744073709551615"},
        FaultCase{R"({"files": {"config.yaml": ""}})",
                  "field files[\"config.yaml\"]: expected a full Windows path like "
                  "\"C:\\\\Users\\\\lab\\\\config.yaml\", found \"config.yaml\""},
        FaultCase{R"({"files": {"C:\\a.yaml": 3}})",
                  "field files[\"C:\\a.yaml\"]: expected a text or a list of texts and repeats, found the number 3"},
        FaultCase{R"({"files": {"C:\\a.yaml": [{"repeat": "x"}]}})",
                  "field files[\"C:\\a.yaml\"][0].times: missing (it has no default)"},
        FaultCase{R"({"files": {"C:\\a.yaml": [{"repeat": "x", "times": 1, "then": "y"}]}})",
                  "unknown field files[\"C:\\a.yaml\"][0].then"},
        FaultCase{R"({"files": {"C:\\a.yaml": [{"repeat": "xy", "times": 33554433}]}})",
                  "field files[\"C:\\a.yaml\"][0].times: the file would pass 64 MiB"},
        FaultCase{R"({"files": {"C:\\a.yaml": [{"repeat": "x", "times": 18446744073709551615}]}})",
                  "field files[\"C:\\a.yaml\"][0].times: the file would pass 64 MiB"},
        FaultCase{R"({"local_time": "2025-13-01 00:00:00"})",
                  "field local_time: expected a local time like \"2025-02-03 07:05:09\", found "
                  "\"2025-13-01 00:00:00\""},
        FaultCase{R"({"current_directory": 3})", "field current_directory: expected a text, found the number 3"},
        FaultCase{R"([])", "field (the whole file): expected an object, found a list"},
        FaultCase{"{\n  \"adapters\": [\n    {\"if_index\": 7,}\n  ]\n}",
                  "not valid JSON (line 3, column 20: syntax error while parsing object key - unexpected '}'; "
                  "expected string literal)"}));

TEST(HostFileRead, AFileThatCannotBeReadIsNamed) {
  fake::WinState state;
  const auto fault = host_file::load_host_file("/nonexistent/host.json", state);
  ASSERT_TRUE(fault);
  EXPECT_EQ(*fault, "/nonexistent/host.json: cannot read the file (No such file or directory)");
}

}  // namespace
}  // namespace qv
