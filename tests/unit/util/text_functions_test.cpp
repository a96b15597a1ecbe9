#include "util/text_functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qv {
namespace {

TEST(FormatBitrate, PicksTheUnitAndRoundsExactly) {
  struct Case {
    std::uint64_t bps;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 bps"},
      {1, "1 bps"},
      {999, "999 bps"},
      {1'000, "1 Kbps"},
      {1'250, "1.2 Kbps"},  // an exact half goes to the even digit
      {1'350, "1.4 Kbps"},  // 1.35 is a little above the half in binary
      {1'500, "1.5 Kbps"},
      {999'999, "1000.0 Kbps"},
      {54'000'000, "54 Mbps"},
      {866'700'000, "866.7 Mbps"},
      {999'999'999, "1000.0 Mbps"},  // not a whole number: one decimal, rounded up
      {1'000'000'000, "1 Gbps"},
      {1'000'000'002, "1.0 Gbps"},  // 2e-9 away from a whole number
      {2'250'000'000, "2.2 Gbps"},
      {2'500'000'000, "2.5 Gbps"},
      {1'000'000'000'000, "1 Tbps"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744.1 Tbps"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_bitrate(c.bps), c.text) << c.bps;
}

TEST(HtmlEscape, EscapesTheFiveSpecialCharactersOnce) {
  EXPECT_EQ(html_escape("<a href=\"x\">Tom & Jerry's</a> \xC3\xBC"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt; \xC3\xBC");
  EXPECT_EQ(html_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(html_escape(""), "");
  EXPECT_EQ(html_escape(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(SlugIdentifier, KeepsAsciiLettersDigitsAndHyphens) {
  struct Case {
    const char* text;
    const char* slug;
  };
  const Case cases[] = {
      {"192.168.1.1", "192_168_1_1"},
      {"fe80::1%12", "fe80_1_12"},
      {"Wi-Fi 2", "Wi-Fi_2"},
      {"__a__", "a"},
      {"a_-_b", "a_-_b"},
      {"a--b", "a--b"},
      {"-a-", "-a-"},
      {"!!!", ""},
      {"", ""},
      {"\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91 2", "2"},                          // "以太网 2"
      {"\xE7\xBD\x91\xE5\x8D\xA1-\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91", "-"},   // "网卡-以太网"
      {"Ethernet \xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91", "Ethernet"},
      {"\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91", ""},
      {"\xC3\x9Cn\xC3\xAF" "code", "n_code"},
      {"a\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "b", "a_b"},
  };
  for (const Case& c : cases) EXPECT_EQ(slug_identifier(c.text), c.slug) << c.text;
}

TEST(LatencyText, WritesMillisecondsOrTimeout) {
  EXPECT_EQ(latency_text(true, 12), "12 ms");
  EXPECT_EQ(latency_text(true, 0), "0 ms");
  EXPECT_EQ(latency_text(true, -1), "T/O");
  EXPECT_EQ(latency_text(false, 12), "T/O");
  EXPECT_EQ(latency_text(false, -1), "T/O");
}

TEST(ListLookups, AreExactAndKeepOrder) {
  const std::vector<std::string> list = {"10.0.0.1", "Wi-Fi", ""};
  EXPECT_TRUE(list_contains_str(list, "Wi-Fi"));
  EXPECT_FALSE(list_contains_str(list, "wi-fi"));
  EXPECT_TRUE(list_contains_str(list, ""));
  EXPECT_FALSE(list_contains_str({}, ""));

}

TEST(AddressFilters, KeepGlobalIpv6AndColonFreeTexts) {
  const std::vector<std::pair<std::string, std::uint8_t>> v6 = {
      {"2001:db8::1", 64}, {"fe80::1", 64}, {"::1", 128},   {"::1a:2", 64},       {"fc00::1", 7},
      {"fd12::1", 64},     {"FE80::1", 64}, {"fe8::1", 64}, {"2400:3200::1", 64},
  };
  EXPECT_EQ(next_global_ipv6(v6), (std::vector<std::string>{"2001:db8::1", "FE80::1", "fe8::1", "2400:3200::1"}));
  EXPECT_EQ(next_without_colon({"10.0.0.1", "fe80::1", "192.168.1.1", "", "[::1]"}),
            (std::vector<std::string>{"10.0.0.1", "192.168.1.1", ""}));
}

}  // namespace
}  // namespace qv
