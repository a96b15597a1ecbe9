// The software inventory through the real registry and folder functions:
// the test writes uninstall entries, Run values and a folder tree into the
// prefix, points the folder variables at the tree and compares the hits.
#include "facts/software_inventory.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "facts/collector_stages.h"
#include "win/file_search.h"
#include "win/system.h"
#include "win/win_text.h"

namespace qv {

// Failures show the hits as texts.
void PrintTo(const InventoryHit& hit, std::ostream* out) {
  *out << "{" << hit.source << " | " << hit.name << " | " << hit.location << "}";
}

namespace {

using Hits = std::vector<InventoryHit>;

std::wstring wide(const std::string& text) {
  const std::vector<wchar_t> units = to_wide_nul(text);
  return std::wstring(units.data(), units.size() - 1);
}

// Creates the folder and every folder above it; an existing one is kept.
void make_folders(const std::string& path) {
  for (std::size_t cut = path.find('\\', 3); ; cut = path.find('\\', cut + 1)) {
    CreateDirectoryW(wide(path.substr(0, cut)).c_str(), nullptr);
    if (cut == std::string::npos) break;
  }
  ASSERT_NE(GetFileAttributesW(wide(path).c_str()), INVALID_FILE_ATTRIBUTES) << path;
}

void make_file(const std::string& path, const std::string& bytes = "x") {
  make_folders(path.substr(0, path.rfind('\\')));
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(file);
}

// Removes a tree without following links out of it.
void remove_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveDirectoryW(path.c_str()) || DeleteFileW(path.c_str());
      } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

void set_env(const char* name, const std::string& value) {
  ASSERT_TRUE(SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str())) << name;
}

// Registry keys of the test, all below these paths under a name starting
// "QuorvelTest", so that a run left over from a crash is cleaned first.
constexpr const wchar_t* kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* kUninstallWow = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunWow = L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";

HKEY create_key(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  return key;
}

void set_text(HKEY key, const wchar_t* name, const std::string& text) {
  const std::wstring units = wide(text);
  EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(units.c_str()),
                           static_cast<DWORD>((units.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

void uninstall_entry(const wchar_t* parent, const std::wstring& id, const char* display_name, const char* location) {
  HKEY key = create_key(HKEY_LOCAL_MACHINE, std::wstring(parent) + L"\\" + id);
  if (display_name) set_text(key, L"DisplayName", display_name);
  if (location) set_text(key, L"InstallLocation", location);
  RegCloseKey(key);
}

// Every test key and value, whatever an earlier run left.
void remove_test_registry() {
  for (const wchar_t* parent : {kUninstall, kUninstallWow}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
    std::vector<std::wstring> ours;
    for (DWORD index = 0;; ++index) {
      wchar_t name[512];
      DWORD units = 512;
      if (RegEnumKeyExW(key, index, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      if (units >= 11 && wcsncmp(name, L"QuorvelTest", 11) == 0) ours.emplace_back(name, units);
    }
    for (const std::wstring& name : ours) RegDeleteTreeW(key, name.c_str());
    RegCloseKey(key);
  }
  const std::pair<HKEY, const wchar_t*> run_keys[] = {
      {HKEY_CURRENT_USER, kRun}, {HKEY_LOCAL_MACHINE, kRun}, {HKEY_LOCAL_MACHINE, kRunWow}};
  for (const auto& [root, path] : run_keys) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
    for (const wchar_t* name : {L"PSQuorvelTest Proxy", L"QuorvelTest Mihomo", L"QuorvelTest Number",
                                L"QuorvelTest clash", L"QuorvelTest Verge", L"QuorvelTest sb"})
      RegDeleteValueW(key, name);
    RegCloseKey(key);
  }
}

// The folder variables point into one root folder of the test.
class SoftwareInventory : public testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> link_root = env_var("QV_INVENTORY_LINK_ROOT");
    if (link_root) {
      root_ = *link_root;
    } else {
      wchar_t temp[MAX_PATH];
      const DWORD n = GetTempPathW(MAX_PATH, temp);
      ASSERT_GT(n, 0u);
      root_ = wide_to_string(temp, n) + "quorvel-inventory-" + std::to_string(GetCurrentProcessId());
      remove_tree(wide(root_));
      owns_root_ = true;
    }
    make_folders(root_);
    set_env("ProgramData", at("ProgramData"));
    set_env("APPDATA", at("Roaming"));
    set_env("LOCALAPPDATA", at("Local"));
    set_env("USERPROFILE", at("profile"));
    set_env("ProgramFiles", at("Program Files"));
    set_env("ProgramFiles(x86)", at("Program Files (x86)"));
    for (const char* folder : {"Roaming", "Local", "profile\\.config", "Program Files", "Program Files (x86)",
                               "ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
                               "Roaming\\Microsoft\\Windows\\Start Menu\\Programs"})
      make_folders(at(folder));
  }
  void TearDown() override {
    if (writes_registry_) remove_test_registry();
    // The script removes a root it made, links and all.
    if (owns_root_) remove_tree(wide(root_));
  }

  // Only the test that writes registry values cleans them: the links run may
  // be running beside it in the same prefix.
  void write_registry() {
    writes_registry_ = true;
    remove_test_registry();
  }

  std::string at(const std::string& relative) const { return root_ + "\\" + relative; }
  std::string common_programs(const std::string& relative) const {
    return at("ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\" + relative);
  }
  std::string user_programs(const std::string& relative) const {
    return at("Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\" + relative);
  }

  static std::vector<SystemProxyEndpoint> endpoints() {
    return {{"http=127.0.0.1:10809", 10809, false}, {"https=127.0.0.1:7890", 7890, false},
            {"socks=127.0.0.1:7890", 7890, false}};
  }

  std::string root_;
  bool owns_root_ = false;
  bool writes_registry_ = false;
};

TEST_F(SoftwareInventory, EverySourceGivesExactlyItsHitsInOrder) {
  if (env_var("QV_INVENTORY_LINK_ROOT")) GTEST_SKIP() << "the links run checks only the links";
  write_registry();
  // Uninstall entries: one without a display name, one that does not match.
  uninstall_entry(kUninstall, L"QuorvelTest-A-Verge", "Clash Verge (quorvel test)", at("Program Files\\Clash Verge").c_str());
  uninstall_entry(kUninstall, L"QuorvelTest-B-NoName", nullptr, at("Program Files\\clash").c_str());
  uninstall_entry(kUninstall, L"QuorvelTest-C-Notepad", "Notepad++", at("Program Files\\Notepad++").c_str());
  uninstall_entry(kUninstallWow, L"QuorvelTest-v2rayN", "v2rayN", nullptr);

  // Run values: a "PS" name, a number, a name that matches with a command
  // that does not.
  HKEY user_run = create_key(HKEY_CURRENT_USER, kRun);
  set_text(user_run, L"PSQuorvelTest Proxy", "C:\\Tools\\proxy.exe");
  set_text(user_run, L"QuorvelTest Mihomo", "C:\\Tools\\mihomo.exe -d C:\\Tools\\mihomo");
  const DWORD number = 7890;
  RegSetValueExW(user_run, L"QuorvelTest Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  set_text(user_run, L"QuorvelTest clash", "C:\\Tools\\updater.exe");
  RegCloseKey(user_run);
  HKEY machine_run = create_key(HKEY_LOCAL_MACHINE, kRun);
  set_text(machine_run, L"QuorvelTest Verge", "\"C:\\Program Files\\Clash Verge\\clash-verge.exe\" --silent");
  RegCloseKey(machine_run);
  HKEY wow_run = create_key(HKEY_LOCAL_MACHINE, kRunWow);
  set_text(wow_run, L"QuorvelTest sb", "C:\\sing-box\\sing-box.exe run");
  RegCloseKey(wow_run);

  // Shortcuts: the fourth level is searched, the fifth is not.
  make_file(common_programs("Clash Verge\\Clash Verge.lnk"));
  make_file(common_programs("Accessories\\Notepad.lnk"));
  make_file(common_programs("Tools\\proxy.url"));
  make_file(common_programs("a\\b\\c\\d\\Trojan.lnk"));
  make_file(user_programs("x\\y\\z\\Hysteria.lnk"));

  // Program folders.
  make_folders(at("Program Files\\Clash Verge"));
  make_folders(at("Program Files\\Common Files"));
  make_folders(at("Program Files (x86)\\Shadowsocks"));

  // Configuration files, and the near misses: the port in a folder whose
  // name does not match, deeper than two levels, with another address, as
  // the start of a longer number, and in a file over the cap.
  make_file(at("Roaming\\clash_win\\config.yaml"), "mixed-port: 7890\nproxy: 127.0.0.1:7890\n");
  make_file(at("Roaming\\clash_win\\readme.txt"), "see the documentation\n");
  make_file(at("Roaming\\Code\\settings.json"), "{\"http.proxy\": \"http://127.0.0.1:7890\"}\n");
  make_file(at("Local\\hysteria\\a\\b\\deep.yaml"), "socks5: 127.0.0.1:7890\n");
  make_file(at("Local\\hysteria\\client.yaml"), "socks5: 192.168.1.2:7890\n");
  make_file(at("Local\\mihomo-party\\work\\config.yaml"), "external-controller: localhost:78901\n");
  make_file(at("Local\\xray\\big.json"), "\"127.0.0.1:7890\"" + std::string(kConfigFileLimit, ' '));
  make_file(at("profile\\.config\\sing-box\\config.json"), "{\"listen\": \"localhost:10809\"}\n");

  const Hits expected = {
      {"uninstall", "Clash Verge (quorvel test)", at("Program Files\\Clash Verge")},
      {"uninstall", "v2rayN", ""},
      {"autostart", "QuorvelTest Mihomo", "C:\\Tools\\mihomo.exe -d C:\\Tools\\mihomo"},
      {"autostart", "QuorvelTest Verge", "\"C:\\Program Files\\Clash Verge\\clash-verge.exe\" --silent"},
      {"autostart", "QuorvelTest sb", "C:\\sing-box\\sing-box.exe run"},
      {"startmenu", "Clash Verge", common_programs("Clash Verge\\Clash Verge.lnk")},
      {"startmenu", "Hysteria", user_programs("x\\y\\z\\Hysteria.lnk")},
      {"installdir", "Clash Verge", at("Program Files\\Clash Verge")},
      {"installdir", "Shadowsocks", at("Program Files (x86)\\Shadowsocks")},
      {"config:7890", "clash_win", at("Roaming\\clash_win\\config.yaml")},
      {"config:10809", "sing-box", at("profile\\.config\\sing-box\\config.json")},
  };
  EXPECT_EQ(search_software_inventory(endpoints()), expected);
}

TEST_F(SoftwareInventory, AFolderGivesOneHitHoweverManyOfItsFilesNameThePort) {
  if (env_var("QV_INVENTORY_LINK_ROOT")) GTEST_SKIP() << "the links run checks only the links";
  const std::vector<std::string> files = {at("Roaming\\clash\\a.yaml"), at("Roaming\\clash\\b.yaml"),
                                          at("Roaming\\clash\\profiles\\c.yaml")};
  for (const std::string& file : files) make_file(file, "proxy: 127.0.0.1:7890\n");
  const Hits hits = search_config_files({7890});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].source, "config:7890");
  EXPECT_EQ(hits[0].name, "clash");
  EXPECT_NE(std::find(files.begin(), files.end(), hits[0].location), files.end()) << hits[0].location;
}

TEST_F(SoftwareInventory, ConfigurationFilesAreReadOnlyUpToTheCap) {
  if (env_var("QV_INVENTORY_LINK_ROOT")) GTEST_SKIP() << "the links run checks only the links";
  const std::string mention = "127.0.0.1:7890\n";
  make_file(at("Roaming\\v2ray\\at-cap.txt"), mention + std::string(kConfigFileLimit - mention.size(), 'x'));
  make_file(at("Roaming\\xray\\over-cap.txt"), mention + std::string(kConfigFileLimit - mention.size() + 1, 'x'));
  EXPECT_EQ(search_config_files({7890}), (Hits{{"config:7890", "v2ray", at("Roaming\\v2ray\\at-cap.txt")}}));
  EXPECT_EQ(read_regular_file(at("Roaming\\v2ray"), kConfigFileLimit), std::nullopt) << "a folder is not read";
}

TEST_F(SoftwareInventory, TheSocketStageFillsTheInventoryForASystemProxyWithoutOwner) {
  if (env_var("QV_INVENTORY_LINK_ROOT")) GTEST_SKIP() << "the links run checks only the links";
  make_folders(at("Program Files\\Clash Verge"));
  make_file(at("Roaming\\clash\\config.yaml"), "mixed-port: 47890\nproxy: 127.0.0.1:47890\n");
  Facts facts;
  facts.proxy.proxy_enable = true;
  facts.proxy.proxy_server = "127.0.0.1:47890";  // nothing of this test listens there
  facts.proxy.system_proxy_active = true;
  collect_socket_snapshots(facts);
  EXPECT_TRUE(facts.proxy.owner_name.empty());
  EXPECT_TRUE(facts.proxy.inventory_searched);
  EXPECT_EQ(facts.proxy.inventory,
            (Hits{{"installdir", "Clash Verge", at("Program Files\\Clash Verge")},
                  {"config:47890", "clash", at("Roaming\\clash\\config.yaml")}}));
}

// The script made these (with_links.sh): Roaming\clash-links with "out" and
// "config.yaml" linking out to a configuration that names the port, "in"
// linking to its own "sub"; a Start Menu folder "Outside" linking out to a
// shortcut named like a proxy tool.
TEST_F(SoftwareInventory, LinksOutOfTheSearchedFolderAreNotFollowed) {
  if (!env_var("QV_INVENTORY_LINK_ROOT")) GTEST_SKIP() << "run by with_links.sh";
  const std::string links = at("Roaming\\clash-links");
  std::vector<std::string> found = find_files_by_extension(links, 2, {"yaml", "txt"});
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{links + "\\in\\readme.txt", links + "\\sub\\readme.txt"}));
  EXPECT_EQ(list_subdirectories(links), std::vector<std::string>{links + "\\sub"}) << "links are not listed";
  EXPECT_TRUE(search_config_files({7890}).empty());
  EXPECT_TRUE(search_start_menu_shortcuts().empty());
  // Reached as the searched folder itself, the outside folder is walked.
  EXPECT_EQ(find_files_by_extension(links + "\\out", 1, {"yaml"}), std::vector<std::string>{links + "\\out\\config.yaml"});
}

}  // namespace
}  // namespace qv
