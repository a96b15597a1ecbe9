/*
 * Checks strict parsing of IPv4 and IPv6 literals, their canonical formatting, and the helpers
 * that normalize, compare, classify and join address texts. Parsing and formatting are held
 * against tables and then against each other with generated addresses. The helpers do not agree on
 * blanks, letter case or IPv4-mapped addresses, so each has its own table, and a change to the
 * shared parsing can show up in several of them.
 */
#include "util/ip_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace qv {
namespace {

struct ParseCase {
  std::string text;
  // The expected text may differ from the input, as FE80::ABCD gives fe80::abcd. No value means
  // that the input must be refused.
  std::optional<std::string> formatted;  // format_ip of the result, or none
};

class ParseIpLiteral : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseIpLiteral, AcceptsOnlyStrictLiterals) {
  const ParseCase& c = GetParam();
  const auto address = parse_ip_literal(c.text);
  if (!c.formatted) {
    // The message is built only when the check fails, which is when an address exists, so the
    // dereference is valid there.
    EXPECT_FALSE(address) << "parsed as " << format_ip(*address);
  } else {
    // Has to be an ASSERT: it leaves the test before the next line dereferences an empty result.
    ASSERT_TRUE(address);
    EXPECT_EQ(format_ip(*address), *c.formatted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseIpLiteral,
    testing::Values(
        // dotted quads: four numbers 0..255, no leading zeros
        ParseCase{"127.0.0.1", "127.0.0.1"}, ParseCase{"0.0.0.0", "0.0.0.0"},
        ParseCase{"255.255.255.255", "255.255.255.255"}, ParseCase{"1.2.3.0", "1.2.3.0"},
        ParseCase{"1.2.3.256", std::nullopt}, ParseCase{"01.2.3.4", std::nullopt},
        ParseCase{"1.02.3.4", std::nullopt}, ParseCase{"1.2.3.00", std::nullopt},
        ParseCase{"1234.1.1.1", std::nullopt}, ParseCase{"1.2.3", std::nullopt},
        ParseCase{"1.2.3.4.5", std::nullopt}, ParseCase{"1.2.3.4.", std::nullopt},
        ParseCase{".1.2.3.4", std::nullopt}, ParseCase{"+1.2.3.4", std::nullopt},
        ParseCase{"1. 2.3.4", std::nullopt}, ParseCase{"1.2.3.4:80", std::nullopt},
        ParseCase{"\xEF\xBC\x91.2.3.4", std::nullopt},  // fullwidth digit one
        ParseCase{"localhost", std::nullopt}, ParseCase{"", std::nullopt},
        // cleaning: Unicode blanks, one bracket pair, zone cut
        ParseCase{" 1.2.3.4\t", "1.2.3.4"}, ParseCase{"\xC2\xA0" "1.2.3.4\xE3\x80\x80", "1.2.3.4"},
        ParseCase{" [fe80::1%12] ", "fe80::1"}, ParseCase{"fe80::1%eth0", "fe80::1"},
        ParseCase{"fe80::1%", "fe80::1"}, ParseCase{"fe80::1%12%3", "fe80::1"},
        ParseCase{"1.2.3.4%5", "1.2.3.4"}, ParseCase{"%eth0", std::nullopt},
        ParseCase{"[::1", std::nullopt}, ParseCase{"::1]", std::nullopt},
        ParseCase{"[[::1]]", std::nullopt}, ParseCase{"[]", std::nullopt},
        ParseCase{"[127.0.0.1]", "127.0.0.1"},
        // IPv6 text forms
        ParseCase{"::", "::"}, ParseCase{"::1", "::1"}, ParseCase{"1::", "1::"},
        ParseCase{"0:0:0:0:0:0:0:0", "::"}, ParseCase{"0000:0000::0001", "::1"},
        ParseCase{"FE80::ABCD", "fe80::abcd"}, ParseCase{"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        ParseCase{"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"}, ParseCase{"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
        ParseCase{"::ffff:1.2.3.4", "::ffff:1.2.3.4"}, ParseCase{"::FFFF:127.0.0.1", "::ffff:127.0.0.1"},
        ParseCase{"::1.2.3.4", "::102:304"}, ParseCase{"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
        ParseCase{"64:ff9b::192.0.2.33", "64:ff9b::c000:221"},
        ParseCase{"1:2:3:4:5:6:7:1.2.3.4", std::nullopt}, ParseCase{"1:2:3:4:5:6::1.2.3.4", std::nullopt},
        ParseCase{"1:2:3:4:5:6:7::8", std::nullopt}, ParseCase{"1:2:3:4:5:6:7:8::", std::nullopt},
        ParseCase{"1:2:3:4:5:6:7:8:9", std::nullopt}, ParseCase{"1:2:3:4:5:6:7", std::nullopt},
        ParseCase{"1::2::3", std::nullopt}, ParseCase{":::", std::nullopt}, ParseCase{":1::", std::nullopt},
        ParseCase{":", std::nullopt}, ParseCase{"1:", std::nullopt}, ParseCase{"1::2:", std::nullopt},
        ParseCase{"12345::", std::nullopt}, ParseCase{"g::", std::nullopt},
        ParseCase{"::ffff:1.2.3.04", std::nullopt}, ParseCase{"::ffff:1.2.3", std::nullopt},
        ParseCase{"::1.2.3.4:5", std::nullopt}, ParseCase{"1.2.3.4::", std::nullopt},
        ParseCase{"fe80::1 %12", std::nullopt}));

// Stores each group high byte first, so 0x2001 becomes 0x20, 0x01. The list must hold no more than
// eight groups, the size of the buffer; with fewer, the last groups stay zero.
IpAddress v6(std::initializer_list<std::uint16_t> groups) {
  std::uint8_t bytes[16] = {};
  int k = 0;
  for (std::uint16_t g : groups) {
    bytes[2 * k] = static_cast<std::uint8_t>(g >> 8);
    bytes[2 * k + 1] = static_cast<std::uint8_t>(g & 0xFF);
    ++k;
  }
  return ipv6_from_bytes(bytes);
}

TEST(FormatIp, WritesRfc5952Text) {
  struct Case {
    IpAddress address;
    const char* text;
  };
  // The longest run of two or more zero groups turns into "::". In 2001:0:0:1:0:0:0:1 the runs
  // have two and three groups, so the second is shortened. The dotted form needs five zero groups
  // followed by ffff; then 7f00 and 1 split into the bytes 127, 0, 0 and 1. Groups lose their
  // leading zeros, so 0x0b00 is written b00.
  const Case cases[] = {
      {v6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},  // tie: the first run
      {v6({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},        // the longer run
      {v6({0, 1, 0, 0, 1, 0, 0, 0}), "0:1:0:0:1::"},
      {v6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},  // one zero group stays
      {v6({1, 0, 1, 0, 1, 0, 1, 0}), "1:0:1:0:1:0:1:0"},
      {v6({0, 0, 0, 0, 0, 0, 0, 2}), "::2"},  // not ::0.0.0.2
      {v6({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
      {v6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
      {v6({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
      {v6({0, 0, 0, 0, 0, 0xffff, 0x7f00, 1}), "::ffff:127.0.0.1"},
      {v6({0, 0, 0, 0, 0, 0xffff, 0, 0}), "::ffff:0.0.0.0"},
      {v6({0, 0, 0, 0, 1, 0xffff, 0x7f00, 1}), "::1:ffff:7f00:1"},  // not a mapped address
      {v6({0, 0, 0, 0, 0xffff, 0, 0x7f00, 1}), "::ffff:0:7f00:1"},
      {v6({0xABCD, 0xEF01, 0x2345, 0x6789, 0xABCD, 0xEF01, 0x2345, 0x6789}),
       "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
      {v6({0xfe80, 0, 0, 0, 0x0a, 0x0b00, 0x00c0, 0x000d}), "fe80::a:b00:c0:d"},
      {ipv4_from_bytes(0, 0, 0, 0), "0.0.0.0"},
      {ipv4_from_bytes(10, 200, 3, 40), "10.200.3.40"},
      {ipv4_from_bytes(255, 255, 255, 255), "255.255.255.255"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_ip(c.address), c.text);
}

TEST(FormatIp, ParsesBackToTheSameAddress) {
  // The seed is fixed and the output of mt19937 is set by the C++ standard, so a failing address
  // comes up again in the next run.
  std::mt19937 random(20250203);
  for (int i = 0; i < 20000; ++i) {
    std::uint8_t bytes[16];
    // Zero groups are frequent so that runs and ties occur.
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t r = random();
      // The two low bits are both zero in one draw out of four, so about three groups in four
      // become zero. The bytes of the others come from higher bits that play no part in this
      // choice.
      const bool zero = (r & 3) != 0;
      bytes[2 * k] = zero ? 0 : static_cast<std::uint8_t>(r >> 8);
      bytes[2 * k + 1] = zero ? 0 : static_cast<std::uint8_t>(r >> 16);
    }
    // Random groups would hardly ever form this prefix, and without it the dotted output would go
    // almost untested here. The last four bytes stay as drawn.
    if (i % 7 == 0) {  // some IPv4-mapped addresses
      for (int k = 0; k < 10; ++k) bytes[k] = 0;
      bytes[10] = bytes[11] = 0xFF;
    }
    const IpAddress address = ipv6_from_bytes(bytes);
    const std::string text = format_ip(address);
    const auto back = parse_ip_literal(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, address) << text;
    // Three colons in a row would mean that a group separator was written next to the "::" of a
    // shortened run.
    EXPECT_EQ(text.find(":::"), std::string::npos) << text;
  }
}

TEST(NormalizeAddress, GivesCanonicalTextOrLowerCasedHost) {
  struct Case {
    const char* text;
    const char* normalized;
  };
  const Case cases[] = {
      {"", ""},
      {"[]", ""},
      {"   ", ""},
      {"[::1", "[::1"},
      {"%eth0", "%eth0"},
      {"fe80::1%eth0", "fe80::1"},
      {"FE80::0001%7", "fe80::1"},
      {" [FE80::0001%7] ", "fe80::1"},
      {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"[::FFFF:127.0.0.1]", "127.0.0.1"},
      {"::ffff:127.0.0.1", "127.0.0.1"},
      {"::ffff:0.0.0.0", "0.0.0.0"},
      {"127.0.0.1", "127.0.0.1"},
      {"0:0:0:0:0:0:0:0", "::"},
      {"::0.0.0.2", "::2"},
      {" LocalHost ", "localhost"},
      {"01.2.3.4", "01.2.3.4"},
      {"1.2.3.256", "1.2.3.256"},
      {"Proxy.Example:8080", "proxy.example:8080"},
      {"\xC3\x84RGER.\xD0\x9F\xD0\xA0\xD0\x98\xD0\x9C\xD0\x95\xD0\xA0", "\xC3\xA4rger.\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_address(c.text), c.normalized) << '"' << c.text << '"';
}

TEST(SameAddress, ComparesNormalizedTexts) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"", "", false},
      {"", "::", false},
      {"::1", "[::1]", true},
      {"127.0.0.1", "::ffff:127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"fe80::1%7", "FE80:0:0::1%9", true},
      {" 10.0.0.1", "10.0.0.1", true},
      {"LOCALHOST", "localhost", true},
      {"::1", "127.0.0.1", false},
      {"010.0.0.1", "10.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_address(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(IsLoopbackHost, KnowsLocalhostAnd127AndColonColonOne) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"", false},
      {"localhost", true},
      {"LOCALHOST", false},
      {" localhost", false},
      {"localhost.", false},
      {"127.0.0.1", true},
      {"127.8.9.10", true},
      {"127.0.0.1:80", false},
      {"128.0.0.1", false},
      {"::1", true},
      {"[::1]", true},
      {"0:0:0:0:0:0:0:1", true},
      {"::2", false},
      {"::ffff:127.0.0.1", false},
      {"0127.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << '"' << c.host << '"';
}

TEST(IsUnspecifiedAddress, KnowsBothFamilies) {
  struct Case {
    const char* text;
    bool unspecified;
  };
  const Case cases[] = {
      {"0.0.0.0", true}, {" 0.0.0.0 ", true}, {"[::]", true},    {"::", true},         {"::0", true},
      {"::ffff:0.0.0.0", true}, {"", false},  {"*", false},      {"0.0.0.1", false},   {"::1", false},
      {"00.0.0.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_unspecified_address(c.text), c.unspecified) << '"' << c.text << '"';
}

TEST(IsFakeIp, Knows198_18SlashFifteenAndFdfe) {
  struct Case {
    const char* text;
    bool fake;
  };
  const Case cases[] = {
      {"198.18.0.0", true},         {"198.19.255.255", true},   {"198.20.0.1", false},
      {"198.17.255.255", false},    {"fdfe:dcba:9876::1", true}, {"fdfe::1", true},
      {"fdfe::", true},             {"[FDFE::2%3]", true},      {"FDFE::2", true},
      {"fdff::1", false},           {"fdfe:", false},           {"::ffff:198.18.0.1", false},
      {"", false},                  {"198.018.0.1", false},     {"fake", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_fake_ip(c.text), c.fake) << '"' << c.text << '"';
}

TEST(FormatHostPort, BracketsHostsWithAColon) {
  EXPECT_EQ(format_host_port("::1", 7890), "[::1]:7890");
  // A colon alone triggers the brackets, even if the host already has them, so hosts have to be
  // passed bare.
  EXPECT_EQ(format_host_port("[::1]", 7890), "[[::1]]:7890");
  // Without a host the result is empty and not ":80", whereas port 0 below is written like any
  // other.
  EXPECT_EQ(format_host_port("", 80), "");
  EXPECT_EQ(format_host_port("127.0.0.1", 0), "127.0.0.1:0");
  EXPECT_EQ(format_host_port("proxy.example", 65535), "proxy.example:65535");
  EXPECT_EQ(format_host_port(" a ", 1), " a :1");  // the host is taken as it is
}

}  // namespace
}  // namespace qv
