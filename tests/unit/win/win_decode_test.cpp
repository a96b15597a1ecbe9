/*
 * Checks how raw system data becomes text and values: UTF-16 runs to UTF-8, MAC bytes and GUIDs to
 * upper-case hex, socket address bytes to an address and port, and a path to its last component.
 * The two socket address builders lay out their bytes by hand, so the tests need no system
 * structures. Expected text outside ASCII is spelled as UTF-8 bytes.
 */
#include "win/win_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/unicode_text.h"

namespace qv {
namespace {

// UTF-16 as the system hands it: a run that ends at a 0 unit (or at the
// limit), decoded with every lone surrogate replaced by U+FFFD.
std::string decode(const std::u16string& units, std::size_t max_units = 65537) {
  // c_str() has a 0 unit after the last one, so the scan ends inside the string although the
  // default limit is far beyond its length; an embedded 0 ends it sooner.
  return utf16_to_utf8(units_before_nul(units.c_str(), max_units));
}

TEST(WideText, DecodesUpToTheFirstZeroUnitAndReplacesLoneSurrogates) {
  struct Case {
    const char* what;
    std::u16string units;
    // Two highs then a low gives one replacement and one character: D800 has no low after it,
    // while D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, the bytes F0 9F 98 80.
    std::string expected;
  } cases[] = {
      {"plain", u"Ethernet 2", "Ethernet 2"},
      {"stops at the first 0", std::u16string(u"ab\0cd", 5), "ab"},
      {"empty", u"", ""},
      {"pair", u"x\xD83D\xDE00y", "x\xF0\x9F\x98\x80y"},
      {"lone high", u"a\xD800" "b", "a\xEF\xBF\xBD" "b"},
      {"lone low", u"a\xDC00" "b", "a\xEF\xBF\xBD" "b"},
      {"high at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
      {"two highs then a low", u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"BMP text", u"\x4E2D\x6587", "\xE4\xB8\xAD\xE6\x96\x87"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.units), c.expected) << c.what;
}

TEST(WideText, AnUnterminatedRunEndsAtTheLimit) {
  const std::u16string units(10, u'z');
  // None of the ten units is 0, so the limit alone ends the run; a null pointer gives an empty run
  // even with a limit of 10.
  EXPECT_EQ(units_before_nul(units.data(), 4).size(), 4u);
  EXPECT_EQ(units_before_nul(units.data(), 10).size(), 10u);
  EXPECT_TRUE(units_before_nul(nullptr, 10).empty());
}

TEST(MacText, FirstEightBytesInUpperCaseHexJoinedWithDashes) {
  // Ten bytes are two more than the text may show, and values such as 0x0f need their leading
  // zero.
  const std::uint8_t bytes[10] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0xf0, 0x0f, 0xaa, 0xbb};
  EXPECT_EQ(format_mac(bytes, 6), "00-1A-2B-3C-4D-5E");
  EXPECT_EQ(format_mac(bytes, 1), "00");
  EXPECT_EQ(format_mac(bytes, 10), "00-1A-2B-3C-4D-5E-F0-0F");  // at most 8
  EXPECT_EQ(format_mac(bytes, 0), "");
  EXPECT_EQ(format_mac(nullptr, 6), "");
}

TEST(GuidText, RegistryFormInUpperCaseWithLeadingZeros) {
  // The first three fields are printed as numbers, the last eight bytes in memory order with a
  // dash after the second.
  EXPECT_EQ(format_guid_registry({0x4d36e972, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}}),
            "{4D36E972-E325-11CE-BFC1-08002BE10318}");
  // Small fields are padded to 8, 4 and 4 digits, so 0xa becomes 0000000A.
  EXPECT_EQ(format_guid_registry({0xa, 0xb, 0xc, {0, 1, 2, 3, 4, 5, 6, 7}}),
            "{0000000A-000B-000C-0001-020304050607}");
  EXPECT_EQ(format_guid_registry({}), "{00000000-0000-0000-0000-000000000000}");
}

// sockaddr_in: family (LE) port (BE) address, 8 zero bytes.
std::vector<std::uint8_t> sockaddr_v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                      std::uint16_t port) {
  // The port goes high byte first: 8080 is 0x1F90, stored as 1F 90.
  return {2, 0, std::uint8_t(port >> 8), std::uint8_t(port), a, b, c, d, 0, 0, 0, 0, 0, 0, 0, 0};
}

// sockaddr_in6: family (LE) port (BE) flow info, 16 address bytes, scope id.
std::vector<std::uint8_t> sockaddr_v6(const std::vector<std::uint8_t>& address, std::uint16_t port,
                                      std::uint32_t scope) {
  // The address starts at offset 8 and the scope id at 24, which makes 28 bytes in all.
  std::vector<std::uint8_t> raw(28, 0);
  raw[0] = 23;
  raw[2] = std::uint8_t(port >> 8);
  raw[3] = std::uint8_t(port);
  raw[4] = 0x12;  // flow information, never part of the result
  raw[5] = 0x34;
  for (std::size_t i = 0; i < 16 && i < address.size(); ++i) raw[8 + i] = address[i];
  // The scope id goes low byte first, unlike the port: 12 is stored as 0C 00 00 00.
  for (int i = 0; i < 4; ++i) raw[24 + i] = std::uint8_t(scope >> (8 * i));
  return raw;
}

TEST(SocketAddressBytes, AddressTextsComeFromTheRawBytesWithoutZoneOrFlow) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> raw;
    std::string text;
    std::uint16_t port;
  } cases[] = {
      {"IPv4", sockaddr_v4(192, 168, 77, 10, 8080), "192.168.77.10", 8080},
      {"IPv4 any", sockaddr_v4(0, 0, 0, 0, 0), "0.0.0.0", 0},
      {"IPv4-compatible tail is hex", sockaddr_v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, 53, 0),
       "::102:304", 53},
      {"IPv4-mapped keeps the dotted tail",
       sockaddr_v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4}, 443, 0), "::ffff:1.2.3.4", 443},
      {"link-local with a scope has no zone",
       sockaddr_v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x51, 0x56, 0xff, 0xfe, 0, 0, 0x10}, 0, 12),
       "fe80::51:56ff:fe00:10", 0},
      {"loopback", sockaddr_v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 65535, 0), "::1", 65535},
  };
  for (const Case& c : cases) {
    const auto converted = socket_address_from_bytes(c.raw);
    ASSERT_TRUE(converted) << c.what;
    EXPECT_EQ(format_ip(converted->address), c.text) << c.what;
    EXPECT_EQ(converted->port, c.port) << c.what;
  }
}

TEST(SocketAddressBytes, OtherFamiliesAndShortBuffersAreAbsent) {
  EXPECT_FALSE(socket_address_from_bytes(std::vector<std::uint8_t>{}));
  EXPECT_FALSE(socket_address_from_bytes(std::vector<std::uint8_t>{2}));
  std::vector<std::uint8_t> v4 = sockaddr_v4(1, 2, 3, 4, 80);
  v4.pop_back();
  EXPECT_FALSE(socket_address_from_bytes(v4));  // 15 bytes
  std::vector<std::uint8_t> v6 = sockaddr_v6(std::vector<std::uint8_t>(16, 0), 0, 0);
  // Offsets 0 to 23 still hold the whole address, so a length check that covered just the address
  // would let this through.
  v6.resize(24);
  EXPECT_FALSE(socket_address_from_bytes(v6));  // no room for the scope id
  std::vector<std::uint8_t> unix_family = sockaddr_v4(1, 2, 3, 4, 80);
  unix_family[0] = 1;
  EXPECT_FALSE(socket_address_from_bytes(unix_family));
  std::vector<std::uint8_t> linux_inet6 = sockaddr_v6(std::vector<std::uint8_t>(16, 0), 0, 0);
  linux_inet6[0] = 10;  // AF_INET6 elsewhere is not the system's 23
  EXPECT_FALSE(socket_address_from_bytes(linux_inet6));
  std::vector<std::uint8_t> high_byte = sockaddr_v4(1, 2, 3, 4, 80);
  // The first byte is still 2, so both family bytes must be compared to turn this down.
  high_byte[1] = 1;  // family 0x0102
  EXPECT_FALSE(socket_address_from_bytes(high_byte));
}

// Both kinds of slash separate components, and a path that ends in one has an empty name, not the
// name of its folder.
TEST(PathFileName, TheLastComponent) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\Program Files\\Tool\\tool.exe", "tool.exe"},
      {"Z:\\tmp/x/helper.exe", "helper.exe"},
      {"tool.exe", "tool.exe"},
      {"C:\\dir\\", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace qv
