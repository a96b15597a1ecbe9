// The software inventory's rules, and its five sources against the fake of
// the Windows layer.
#include "facts/software_inventory.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "facts/collector_stages.h"
#include "tests/fake_win/fake_win.h"
#include "tests/fixtures/ipv4_egress_host.h"
#include "tests/fixtures/written_outputs.h"

namespace qv {

// Failures show the hits as texts.
void PrintTo(const InventoryHit& hit, std::ostream* out) {
  *out << "{" << hit.source << " | " << hit.name << " | " << hit.location << "}";
}

namespace {

using Hits = std::vector<InventoryHit>;

// On 64-bit Windows, 32-bit programs register under WOW6432Node, so an entry may exist in just one
// of the two views and both have to be read.
constexpr const char* kUninstall = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kUninstallWow = "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kRunUser = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunMachine = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunWow = "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kCommonPrograms = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
constexpr const char* kUserPrograms = "C:\\Users\\lab\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
// These folders have to agree with the environment that SetUp installs: the search starts from the
// variables, while the tests plant files under these constants. kDotConfig, for example, is
// USERPROFILE followed by "\\.config".
constexpr const char* kAppData = "C:\\Users\\lab\\AppData\\Roaming";
constexpr const char* kLocalAppData = "C:\\Users\\lab\\AppData\\Local";
constexpr const char* kDotConfig = "C:\\Users\\lab\\.config";

TEST(InventoryRules, ThePatternFindsToolNamesWhateverTheirCase) {
  struct Case {
    const char* text;
    bool matches;
  };
  // A match may sit anywhere in the name, not just at its start. Between the two halves of a
  // two-part name one character of any kind is accepted, or none, but two dashes are too many. The
  // empty name matches nothing.
  const Case cases[] = {
      {"Clash Verge", true},     {"MIHOMO", true},        {"v2rayN", true},      {"Xray-core", true},
      {"sing-box", true},        {"SingBox", true},       {"sing_box", true},    {"singxbox", true},
      {"sing--box", false},      {"ShadowsocksR", true},  {"classroom-ssr", true}, {"Trojan-Go", true},
      {"hysteria2", true},       {"gost", true},          {"NaiveProxy", true},  {"Tunnelblick", true},
      {"Notepad++", false},      {"Microsoft Edge", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(inventory_name_matches(c.text), c.matches) << c.text;
}

TEST(InventoryRules, ThePortIsMentionedWithALoopbackHostAndEndsThere) {
  const std::optional<Regex> pattern = regex_compile(config_port_pattern(7890));
  // The pattern is built from the port number and its compilation can fail, so the assertion has
  // to come before the dereference below.
  ASSERT_TRUE(pattern);
  struct Case {
    const char* text;
    bool matches;
  };
  // Host, colon and port have to stand side by side: one space after the colon already breaks the
  // match. What follows the port may be a slash, a quote or a line end, but not another digit, or
  // 7890 would be found inside 78901.
  const Case cases[] = {
      {"mixed-port: 7890\nproxy: 127.0.0.1:7890\n", true},
      {"\"server\": \"localhost:7890\"", true},
      {"localhost:7890/", true},
      {"localhost:78901", false},        // a longer number
      {"192.168.1.20:7890", false},      // another address
      {"LOCALHOST:7890", false},         // the host is matched as written
      {"127.0.0.1: 7890", false},
      {"127x0x0x1:7890", false},         // the dots are literal
  };
  for (const Case& c : cases) EXPECT_EQ(regex_search(*pattern, c.text), c.matches) << c.text;
}

TEST(InventoryRules, PortsAscendingEachOnce) {
  const std::vector<SystemProxyEndpoint> endpoints = {
      {"http=127.0.0.1:7890", 7890, false}, {"socks=127.0.0.1:1080", 1080, false}, {"https=127.0.0.1:7890", 7890, false}};
  // The input order 7890, 1080, 7890 becomes 1080, 7890. The ascending order matters to the
  // configuration search, which reports the lowest port a tool's files mention.
  EXPECT_EQ(inventory_ports(endpoints), (std::vector<std::uint16_t>{1080, 7890}));
  EXPECT_TRUE(inventory_ports({}).empty());
}

TEST(InventoryRules, TheStemIsTheNameWithoutItsLastExtension) {
  struct Case {
    const char* path;
    const char* stem;
  };
  // Only a dot after the last backslash counts, and only the last such dot, so "v2.0.lnk" loses
  // just ".lnk". A name that starts with its only dot has no extension and stays whole, as does
  // "..", and a path that ends in a backslash has an empty stem.
  const Case cases[] = {
      {"C:\\Start Menu\\Clash Verge.lnk", "Clash Verge"},
      {"C:\\Start Menu\\v2.0.lnk", "v2.0"},
      {"C:\\Start Menu\\.lnk", ".lnk"},
      {"C:\\Start Menu\\noext", "noext"},
      {"C:\\Start Menu\\", ""},
      {"shortcut.lnk", "shortcut"},
      {"C:\\a\\..", ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(path_stem(c.path), c.stem) << c.path;
}

TEST(InventoryRules, AutostartSkipsPsNamesAndTestsTheCommand) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"PSClash", "C:\\Tools\\clash.exe"},          // a "PS" name: skipped
      {"psclash", "C:\\Tools\\clash.exe"},          // the test is case-sensitive
      {"clash", "C:\\Tools\\updater.exe"},          // the name is not tested
      {"Number", "22631"},                          // a REG_DWORD's text
      {"Verge", "\"C:\\Program Files\\Clash Verge\\clash-verge.exe\" --silent"},
  };
  // The hits keep the order of the values, and the location holds the complete command with its
  // quotes and options. Of the five values two remain: one is skipped by its name and two have
  // commands that match no tool.
  EXPECT_EQ(autostart_hits(values),
            (Hits{{"autostart", "psclash", "C:\\Tools\\clash.exe"},
                  {"autostart", "Verge", "\"C:\\Program Files\\Clash Verge\\clash-verge.exe\" --silent"}}));
}

// The fake Windows layer is state shared by the whole test program. Each test here starts from a
// reset fake that holds just the environment variables below, then plants the registry keys,
// folders and files it needs. The reset in TearDown keeps them from reaching tests that run later.
class InventorySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    auto& env = fake::state().env;
    env["ProgramData"] = "C:\\ProgramData";
    env["APPDATA"] = kAppData;
    env["LOCALAPPDATA"] = kLocalAppData;
    env["USERPROFILE"] = "C:\\Users\\lab";
    env["ProgramFiles"] = "C:\\Program Files";
    env["ProgramFiles(x86)"] = "C:\\Program Files (x86)";
  }
  void TearDown() override { fake::reset(); }

  // A null display_name or location leaves that registry value out altogether, which is not the
  // same as storing an empty text.
  static void uninstall_entry(const std::string& parent, const std::string& id, const char* display_name,
                              const char* location) {
    fake::state().registry[parent];  // the parent key exists with its entries
    auto& key = fake::state().registry[parent + "\\" + id];
    if (display_name) key.values["DisplayName"] = fake::reg_sz_value(display_name);
    if (location) key.values["InstallLocation"] = fake::reg_sz_value(location);
  }

  // A tool folder with its files, in walk order.
  static void tool_folder(const std::string& root, const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& files) {
    // A folder is planted in three places that have to agree: the root's subdirectory list makes
    // it discoverable, its file walk sets the order in which files are met, and the file table
    // holds the bytes. Calls with the same root add up, so one root can hold several tools.
    const std::string folder = root + "\\" + name;
    fake::state().subdirectories[root].push_back(folder);
    auto& walk = fake::state().file_walks[folder];
    for (const auto& [relative, bytes] : files) {
      walk.push_back(folder + "\\" + relative);
      fake::state().files[folder + "\\" + relative] = bytes;
    }
  }

  // Order and duplicates are kept as given, so that a test can hand the search an unsorted list
  // with repeated ports.
  static std::vector<SystemProxyEndpoint> endpoints(std::vector<std::uint16_t> ports) {
    std::vector<SystemProxyEndpoint> out;
    for (std::uint16_t port : ports) out.push_back({"127.0.0.1:" + std::to_string(port), port, false});
    return out;
  }
};

// Plants matching and non-matching entries for all five sources at once, then compares the
// complete list. A wrong extra hit, a lost one or a changed order fails the test.
TEST_F(InventorySearch, EverySourceInOrderWithItsNearMisses) {
  auto& s = fake::state();
  // Uninstall entries, both views; subkeys come in the registry's name order.
  uninstall_entry(kUninstall, "{B-Notepad}", "Notepad++", "C:\\Program Files\\Notepad++");
  uninstall_entry(kUninstall, "{A-Verge}", "Clash Verge", "C:\\Program Files\\Clash Verge");
  // Only the display name is tested: this entry has a matching location but no name, and gives no
  // hit.
  uninstall_entry(kUninstall, "{C-NoName}", nullptr, "C:\\Program Files\\clash");
  // A missing location does not drop the entry; the hit is expected with an empty one.
  uninstall_entry(kUninstallWow, "v2rayN", "v2rayN", nullptr);
  // Run keys, user first.
  s.registry[kRunUser].value_texts = {{"PSProxy", "C:\\Tools\\proxy.exe"}, {"Mihomo", "C:\\Tools\\mihomo.exe -d C:\\m"}};
  s.registry[kRunMachine].value_texts = {{"SecurityHealth", "C:\\Windows\\System32\\SecurityHealthSystray.exe"}};
  // The value's name says nothing here, so the hit has to come from the command.
  s.registry[kRunWow].value_texts = {{"sb", "C:\\sing-box\\sing-box.exe run"}};
  // Shortcuts: ProgramData first; one past the depth, one of another kind.
  s.file_walks[kCommonPrograms] = {
      std::string(kCommonPrograms) + "\\Clash Verge\\Clash Verge.lnk",
      std::string(kCommonPrograms) + "\\Accessories\\Notepad.lnk",
      std::string(kCommonPrograms) + "\\a\\b\\c\\d\\Trojan.lnk",
      std::string(kCommonPrograms) + "\\Tools\\proxy.url",
  };
  s.file_walks[kUserPrograms] = {std::string(kUserPrograms) + "\\Hysteria.lnk"};
  // Program folders.
  s.subdirectories["C:\\Program Files"] = {"C:\\Program Files\\Clash Verge", "C:\\Program Files\\Common Files"};
  s.subdirectories["C:\\Program Files (x86)"] = {"C:\\Program Files (x86)\\Shadowsocks"};
  // Configuration files.
  tool_folder(kAppData, "clash_win", {{"config.yaml", "mixed-port: 7890\nproxy: 127.0.0.1:7890\n"},
                                      {"profiles\\b.yaml", "server: localhost:7890\n"}});
  // This file mentions the port in the right form, but its folder's name matches no tool, so no
  // hit is expected from it.
  tool_folder(kAppData, "Code", {{"settings.json", "{\"http.proxy\": \"http://127.0.0.1:7890\"}"}});
  tool_folder(kLocalAppData, "mihomo-party", {{"work\\config.yaml", "external-controller: localhost:78901\n"}});
  tool_folder(kLocalAppData, "hysteria", {{"client.yaml", "socks5: 192.168.1.2:7890\n"}});
  // The quoted mention is 16 bytes long, so big.json is 16 bytes over the limit and is passed
  // over. Were it read, this folder would be reported for 7890 instead of 10809.
  tool_folder(kDotConfig, "sing-box",
              {{"big.json", "\"127.0.0.1:7890\"" + std::string(kConfigFileLimit, ' ')}, {"config.json", "localhost:10809"}});

  // The ports arrive unsorted and with a repeat, and are searched as 7890, then 10809. Two files
  // of the first tool folder mention 7890, yet the folder gives one hit, for the file met first.
  // The shortcut four folders deep and the one with another extension are both absent from the
  // expected list.
  const Hits hits = search_software_inventory(endpoints({10809, 7890, 7890}));
  const Hits expected = {
      {"uninstall", "Clash Verge", "C:\\Program Files\\Clash Verge"},
      {"uninstall", "v2rayN", ""},
      {"autostart", "Mihomo", "C:\\Tools\\mihomo.exe -d C:\\m"},
      {"autostart", "sb", "C:\\sing-box\\sing-box.exe run"},
      {"startmenu", "Clash Verge", std::string(kCommonPrograms) + "\\Clash Verge\\Clash Verge.lnk"},
      {"startmenu", "Hysteria", std::string(kUserPrograms) + "\\Hysteria.lnk"},
      {"installdir", "Clash Verge", "C:\\Program Files\\Clash Verge"},
      {"installdir", "Shadowsocks", "C:\\Program Files (x86)\\Shadowsocks"},
      {"config:7890", "clash_win", std::string(kAppData) + "\\clash_win\\config.yaml"},
      {"config:10809", "sing-box", std::string(kDotConfig) + "\\sing-box\\config.json"},
  };
  // Comparing vectors also pins the order: uninstall entries, autostart, start menu, program
  // folders, then configuration files.
  EXPECT_EQ(hits, expected);
  EXPECT_EQ(s.open_keys, 0) << "every key is closed";
}

TEST_F(InventorySearch, TheLowestPortWinsThenTheFirstFileThatNamesIt) {
  tool_folder(kAppData, "clash", {{"a.yaml", "proxy: 127.0.0.1:10809\n"},
                                  {"b.ini", "not utf-8 \xFF localhost:1080\n"},
                                  {"c.toml", "proxy = \"127.0.0.1:7890\"\n"},
                                  {"d.yaml", "also 127.0.0.1:7890\n"}});
  // The port decides before the file order does: c.toml with 7890 beats a.yaml with 10809,
  // although a.yaml comes first in the walk. d.yaml names 7890 too but comes later. b.ini names
  // the still lower 1080, yet its text is not valid UTF-8 and it gives no hit.
  EXPECT_EQ(search_config_files({1080, 7890, 10809}),
            (Hits{{"config:7890", "clash", std::string(kAppData) + "\\clash\\c.toml"}}));
  EXPECT_EQ(search_config_files({10809}), (Hits{{"config:10809", "clash", std::string(kAppData) + "\\clash\\a.yaml"}}));
  EXPECT_TRUE(search_config_files({}).empty());
}

TEST_F(InventorySearch, AFileAtTheCapIsReadAndOneByteMoreIsNot) {
  const std::string mention = "127.0.0.1:7890\n";
  // The mention counts towards the size: its 15 bytes and the padding add up to exactly
  // kConfigFileLimit. It stands at the start of both files, so reading a cut-off part of the
  // larger one would still find it; the test therefore pins that such a file is skipped as a
  // whole.
  tool_folder(kAppData, "v2ray", {{"at-cap.txt", mention + std::string(kConfigFileLimit - mention.size(), 'x')}});
  tool_folder(kAppData, "xray", {{"over-cap.txt", mention + std::string(kConfigFileLimit - mention.size() + 1, 'x')}});
  EXPECT_EQ(search_config_files({7890}),
            (Hits{{"config:7890", "v2ray", std::string(kAppData) + "\\v2ray\\at-cap.txt"}}));
}

TEST_F(InventorySearch, MissingOrEmptyFolderVariablesNameNoFolder) {
  auto& s = fake::state();
  // Folders an empty variable would name at the root of the drive.
  s.file_walks["\\Microsoft\\Windows\\Start Menu\\Programs"] = {"\\Microsoft\\Windows\\Start Menu\\Programs\\clash.lnk"};
  // With an empty USERPROFILE, plain joining would give "\\.config". The folder and a file that
  // mentions the port are planted there, so a search that failed to check for the empty value
  // would return a hit.
  s.subdirectories["\\.config"] = {"\\.config\\clash"};
  s.file_walks["\\.config\\clash"] = {"\\.config\\clash\\config.yaml"};
  s.files["\\.config\\clash\\config.yaml"] = "127.0.0.1:7890";
  // Both forms are covered, a variable that does not exist and one that is set to nothing.
  // LOCALAPPDATA keeps its value, but nothing is planted below it.
  s.env.erase("ProgramData");
  s.env["APPDATA"] = "";
  s.env["USERPROFILE"] = "";
  s.env.erase("ProgramFiles");
  s.env.erase("ProgramFiles(x86)");
  EXPECT_TRUE(search_software_inventory(endpoints({7890})).empty());
}

// One tool folder stays installed throughout, so only the proxy's state and the listener decide
// whether it is reported.
TEST_F(InventorySearch, TheSocketStageSearchesOnlyForASystemProxyWithoutOwner) {
  fake::state().subdirectories["C:\\Program Files"] = {"C:\\Program Files\\Clash Verge"};
  const Hits installed = {{"installdir", "Clash Verge", "C:\\Program Files\\Clash Verge"}};
  const auto stage = [](bool active, bool listening) {
    // The fake keeps its call count and its snapshots between runs of this lambda, so both are put
    // back first; otherwise the listener of one run could still be there in the next.
    fake::state().tcp_snapshot_calls = 0;
    fake::state().tcp_snapshots = {};
    if (listening) fake::state().tcp_snapshots = {{{"127.0.0.1", "0.0.0.0", kTcpStateListen, 4312, 7890, 0}}};
    Facts facts;
    facts.proxy.proxy_enable = active;
    facts.proxy.proxy_server = "127.0.0.1:7890";
    facts.proxy.system_proxy_active = active;
    // The listener's pid is 4312, so this entry gives the socket on 7890 a known owner.
    facts.processes_by_pid[4312] = ProcessEntry{"clash-verge", "", "", 4312};
    collect_socket_snapshots(facts);
    return facts.proxy;
  };
  const ProxySettings unowned = stage(true, false);
  // The flag tells a search that found nothing from one that never ran, since the inventory is
  // empty in both cases.
  EXPECT_TRUE(unowned.inventory_searched);
  EXPECT_EQ(unowned.inventory, installed);
  const ProxySettings owned = stage(true, true);
  EXPECT_FALSE(owned.inventory_searched);
  EXPECT_TRUE(owned.inventory.empty());
  // Nobody listens here either, but without an active system proxy there is nothing to explain and
  // the search does not run.
  const ProxySettings inactive = stage(false, false);
  EXPECT_FALSE(inactive.inventory_searched);
  EXPECT_TRUE(inactive.inventory.empty());
}

TEST_F(InventorySearch, AutostartCommandsKeepNoControllerSecret) {
  // Run values that start a core with its controller secret, in each form
  // the core reads it; the system proxy they set is served by nobody.
  struct Case {
    std::string command, kept;
  };
  // The forms differ in where the value ends: at a space, at the closing quote of the whole
  // argument, or at a quote that is not escaped. Only the value is replaced; the quotes and the
  // other options stay as they were. In the last case the same value appears again under an
  // unrelated option and has to be masked there too.
  const std::vector<Case> cases{
      {R"(C:\Tools\mihomo.exe -d C:\Tools -ext-ctl 127.0.0.1:9090 -secret Sup3rS3cret)",
       R"(C:\Tools\mihomo.exe -d C:\Tools -ext-ctl 127.0.0.1:9090 -secret ***)"},
      {R"("C:\Tools\clash.exe" "--secret=Sup3r S3cret")", R"("C:\Tools\clash.exe" "--secret=***")"},
      {R"(C:\Tools\clash.exe --secret=Sup3rS3cret -f C:\Tools\c.yaml)",
       R"(C:\Tools\clash.exe --secret=*** -f C:\Tools\c.yaml)"},
      {R"(C:\Tools\clash.exe -secret "Sup3r S3cret")", R"(C:\Tools\clash.exe -secret "***")"},
      {R"(C:\Tools\clash.exe -secret="Sup3r\"S3cret" --note=Sup3r\"S3cret)",
       R"(C:\Tools\clash.exe -secret="***" --note=***)"},
  };
  Hits expected;
  auto& run = fake::state().registry[kRunUser].value_texts;
  // Commands and expected hits are filled in step, because hits come back in the order of the Run
  // values.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "Core " + std::to_string(i);
    run.push_back({name, cases[i].command});
    expected.push_back({"autostart", name, cases[i].kept});
  }
  Facts facts = test::ipv4_egress_host({"Ethernet", 7, "192.168.1.20", "192.168.1.1"});
  facts.proxy.proxy_enable = true;
  facts.proxy.proxy_server = "127.0.0.1:7890";
  facts.proxy.system_proxy_active = true;
  // No TCP snapshot is planted, so the proxy port has no owner and the stage goes on to search the
  // inventory.
  collect_socket_snapshots(facts);
  ASSERT_TRUE(facts.proxy.inventory_searched);
  EXPECT_EQ(facts.proxy.inventory, expected);

  const test::WrittenOutputs outputs = test::written_outputs(facts);
  // These two checks prove that the autostart hits do reach the summary and the page. Without
  // them, the checks for absence below would also pass if the outputs simply left the hits out.
  EXPECT_NE(outputs.summary.find("    autostart  Core 0  " + cases[0].kept + "\n"), std::string::npos);
  EXPECT_NE(outputs.page.find("autostart \u00b7 Core 2 \u00b7 " + cases[2].kept), std::string::npos);
  // The two halves are looked for separately, since some forms have a space or an escaped quote
  // between them. Masking that stopped too early would leave just the second half behind.
  for (const char* part : {"Sup3r", "S3cret"}) {
    EXPECT_FALSE(outputs.hold(part)) << part;
    for (const InventoryHit& hit : facts.proxy.inventory) EXPECT_EQ(hit.location.find(part), std::string::npos);
  }
}

// Only the environment variables exist here: the registry keys and folders they lead to are
// missing. That has to give an empty result, not a failure, and leave no key open.
TEST_F(InventorySearch, NothingInstalledGivesNoHit) {
  EXPECT_TRUE(search_software_inventory(endpoints({7890})).empty());
  EXPECT_EQ(fake::state().open_keys, 0);
}

}  // namespace
}  // namespace qv
