#include "mihomo/core_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// The lines as one configuration text, each ended by a line feed.
std::string text_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(CoreConfigPath, HomeFolderAndFile) {
  struct Case {
    std::string d, f, expected;
  };
  const std::vector<Case> cases{
      {R"(E:\cfg\)", "", R"(E:\cfg\config.yaml)"},
      {R"(E:\cfg\\)", "", R"(E:\cfg\config.yaml)"},
      {R"(E:\cfg)", R"(sub\a.yaml)", R"(E:\cfg\sub\a.yaml)"},
      {R"(E:\cfg)", R"(F:\a.yaml)", R"(F:\a.yaml)"},
      {"", R"(F:\a.yaml)", R"(F:\a.yaml)"},
      {R"(E:\cfg)", "F:/a.yaml", "F:/a.yaml"},
      {R"(E:\cfg)", R"(\\server\share\a.yaml)", R"(\\server\share\a.yaml)"},
      {R"(E:\cfg)", R"(\\?\C:\long\a.yaml)", R"(\\?\C:\long\a.yaml)"},
      {R"(E:\cfg)", R"(\??\C:\a.yaml)", R"(\??\C:\a.yaml)"},
      // Relative to the collector's own working directory.
      {"", "a.yaml", "a.yaml"},
      // Neither a drive path with a root nor UNC: inside the home folder.
      {R"(E:\cfg)", "C:a.yaml", R"(E:\cfg\C:a.yaml)"},
      {R"(E:\cfg)", R"(\a.yaml)", R"(E:\cfg\\a.yaml)"},
      {"", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(core_config_path(c.d, c.f), c.expected) << c.d << " | " << c.f;
  EXPECT_EQ(core_config_path_of(R"("C:\Program Files\Core\mihomo.exe" -d "C:\Users\me\core" -f my.yaml)"),
            R"(C:\Users\me\core\my.yaml)");
  EXPECT_EQ(core_config_path_of(R"(mihomo.exe)"), "");
}

TEST(ConfigTunStack, InsideTheTopLevelTunBlockOnly) {
  EXPECT_EQ(config_tun_stack(text_of({"port: 1", "tun:", "  enable: true", "  stack: \"gvisor\"", "dns:"})), "gvisor");
  EXPECT_EQ(config_tun_stack(text_of({"tun :  ", "  # stack: system", "  stack: mixed # fast"})), "mixed # fast");
  // The block ends at the next top-level key.
  EXPECT_EQ(config_tun_stack(text_of({"tun:", "  enable: true", "dns:", "  stack: system"})), "");
  // A stack outside the block, a flow-style block, an indented header.
  EXPECT_EQ(config_tun_stack(text_of({"stack: system", "tun: {enable: true, stack: system}"})), "");
  EXPECT_EQ(config_tun_stack(text_of({"  tun:", "    stack: system"})), "");
  EXPECT_EQ(config_tun_stack(text_of({})), "");
}

TEST(ConfigBlocks, LongLinesAreReadWhole) {
  const std::string blanks(1 << 16, ' ');
  EXPECT_EQ(config_tun_stack(text_of({"tun:", "  stack: a" + blanks + "b"})), "a" + blanks + "b");
  // A line at the first column without a ":" does not end the block.
  EXPECT_EQ(config_tun_stack(text_of({"tun:", "x" + blanks, "  stack: system"})), "system");
  EXPECT_EQ(config_tun_stack(text_of({"tun:", "x" + blanks + ":", "  stack: system"})), "");
  EXPECT_EQ(config_proxy_entries(text_of({"proxies:", "  - name: n" + blanks + "m", "x" + blanks,
                                          "    server: s" + blanks,
                                  "    port: 1" + blanks})),
            (std::vector<ConfiguredProxy>{{"n" + blanks + "m", "", "s", 1}}));
}

TEST(ConfigProxyEntries, EveryListItemStartsAnEntryOfItsOwn) {
  const std::string lines = text_of({
      "mixed-port: 7890",
      "proxies:",
      "  - name: \"local-socks\"",
      "    type: socks5",
      "    server: 127.0.0.1",
      "    port: 7891",
      // The name comes after the type: still an entry of its own, and
      // nothing of it lands in the entry above.
      "  - type: http",
      "    server: 127.0.0.1",
      "    port: '8080'",
      "    name: after-type",
      // No name: dropped, and its fields do not fill the entry above.
      "  - type: ss",
      "    server: 10.0.0.9",
      "    port: 8388",
      // A nested list is no new entry.
      "  - name: quic",
      "    type: hysteria2",
      "    alpn:",
      "      - h3",
      "    server: ::1",
      "    port: +4433",
      // Port values that are no port number.
      "  - {name: flow, server: 127.0.0.1, port: 1}",
      "  - name: comment-port",
      "    server: 127.0.0.1",
      "    port: 7890 # main",
      "  - name: too-big",
      "    server: 127.0.0.1",
      "    port: 70000",
      "  -",
      "    name: dash-alone",
      "    server: localhost",
      "    port: 1080",
      "proxy-groups:",
      "  - name: group",
      "    server: 127.0.0.1",
      "    port: 1",
  });
  const std::vector<ConfiguredProxy> expected{
      {"local-socks", "socks5", "127.0.0.1", 7891},
      {"after-type", "http", "127.0.0.1", 8080},
      {"quic", "hysteria2", "::1", 4433},
      {"dash-alone", "", "localhost", 1080},
  };
  EXPECT_EQ(config_proxy_entries(lines), expected);
}

TEST(ConfigProxyEntries, EveryLineBreakEndsALine) {
  // CR LF, LF and a lone CR: an item after a lone CR is an entry of its
  // own, and its fields never land in the entry above.
  const std::vector<ConfiguredProxy> expected{{"local", "", "127.0.0.1", 443}, {"remote", "", "203.0.113.5", 8443}};
  for (std::string_view end : {"\n", "\r\n", "\r"}) {
    std::string text;
    for (std::string_view line : {"proxies:", "  - name: local", "    server: 127.0.0.1", "    port: 443",
                                  "  - name: remote", "    server: 203.0.113.5", "    port: 8443", "rules:"})
      text += std::string(line) + std::string(end);
    EXPECT_EQ(config_proxy_entries(text), expected) << int(end.back());
  }
  // Mixed in one file, as an editor may leave it.
  EXPECT_EQ(config_proxy_entries("proxies:\n  - name: local\r\n    server: 127.0.0.1\r    port: 443\n"
                                 "  - name: remote\r    server: 203.0.113.5\r    port: 8443\r\n"),
            expected);
  EXPECT_EQ(config_tun_stack("tun:\r  enable: true\r  stack: system\rdns:\r  stack: mixed"), "system");
}

TEST(ReadCoreSettings, ValuesOfAFileThatIsNoUtf8AreRepaired) {
  // Each invalid sequence of a value reads as U+FFFD, as in the file
  // repaired whole; the lines around it read as they are.
  const std::string text =
      "secret: \"a\xFF\"\nexternal-controller: 127.0.0.1:9090\xC3\nfind-process-mode: \xE2\x82\r"
      "tun:\n  stack: \xF0\x9F\x98\nproxies:\n  - name: n\xFF\xFE\n    type: \xC0\xAF\n    server: 127.0.0.1\n"
      "    port: 7891\n";
  const CoreSettings settings = read_core_settings("mihomo.exe", text);
  EXPECT_EQ(settings.secret, "a\uFFFD");
  EXPECT_EQ(settings.controller, "127.0.0.1:9090\uFFFD");
  EXPECT_EQ(settings.find_process_mode, "\uFFFD");
  EXPECT_EQ(settings.tun_stack, "\uFFFD");
  EXPECT_EQ(settings.proxies, (std::vector<ConfiguredProxy>{{"n\uFFFD\uFFFD", "\uFFFD\uFFFD", "127.0.0.1", 7891}}));
}

TEST(ConfigProxyEntries, BlockEndsAndAddsThePendingEntryOnce) {
  // The last entry is added at the next top-level key, and only once.
  EXPECT_EQ(config_proxy_entries(
                text_of({"proxies:", "  - name: a", "    server: 127.0.0.1", "    port: 1", "rules:"})),
            (std::vector<ConfiguredProxy>{{"a", "", "127.0.0.1", 1}}));
  EXPECT_EQ(config_proxy_entries(text_of({"proxies:", "  - name: a", "    server: 127.0.0.1", "    port: 1"})),
            (std::vector<ConfiguredProxy>{{"a", "", "127.0.0.1", 1}}));
  // Items at column 0 under the header end the block at once.
  EXPECT_EQ(config_proxy_entries(text_of({"proxies:", "- name: a", "  server: 127.0.0.1", "  port: 1"})),
            std::vector<ConfiguredProxy>{});
  EXPECT_EQ(config_proxy_entries(text_of({"  - name: a", "    server: 127.0.0.1", "    port: 1"})),
            std::vector<ConfiguredProxy>{});
  EXPECT_EQ(config_proxy_entries(text_of({})), std::vector<ConfiguredProxy>{});
}

TEST(ReadCoreSettings, CommandLineBeforeConfiguration) {
  const std::string lines = text_of({
      "external-controller: 127.0.0.1:9090", "secret: 'from-file'", "find-process-mode: strict",
      "tun:",                                "  stack: system",      "proxies:",
      "  - name: p",                         "    server: 127.0.0.1", "    port: 7891",
  });
  CoreSettings from_file = read_core_settings("mihomo.exe -d C:\\core", lines);
  EXPECT_EQ(from_file.controller, "127.0.0.1:9090");
  EXPECT_EQ(from_file.secret, "from-file");
  EXPECT_EQ(from_file.find_process_mode, "strict");
  EXPECT_EQ(from_file.tun_stack, "system");
  EXPECT_EQ(from_file.proxies, (std::vector<ConfiguredProxy>{{"p", "", "127.0.0.1", 7891}}));

  EXPECT_EQ(read_core_settings("mihomo.exe -ext-ctl :9097 --external-controller=x:1", lines).controller, ":9097");
  EXPECT_EQ(read_core_settings("mihomo.exe --external-controller=x:1", lines).controller, "x:1");
  EXPECT_EQ(read_core_settings("mihomo.exe --secret cli", lines).secret, "cli");
  EXPECT_EQ(read_core_settings("mihomo.exe --secret cli", "").find_process_mode, "");
}

}  // namespace
}  // namespace qv
