#include "util/regex.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(RegexIsMatch, FollowsPerlDefaults) {
  struct Case {
    const char* pattern;
    std::string haystack;
    bool match;
  };
  const Case cases[] = {
      {"^b", "a\nb", false},  // "^" only at the start of the text ...
      {"(?m)^b", "a\nb", true},  // ... unless the pattern asks for lines
      {"a$", "a\nb", false},
      {"(?m)a$", "a\nb", true},
      {"a.b", "a\nb", false},  // "." stops at a line end ...
      {"(?s)a.b", "a\nb", true},
      {"a.b", "a-b", true},
      {"WireGuard", "wireguard-svc", false},  // case-sensitive ...
      {"(?i)WireGuard", "wireguard-svc", true},  // ... unless (?i)
      {"(?i)\\bDIRECT\\b", "rule: direct", true},
      {"(?i)\\bDIRECT\\b", "INDIRECT", false},
      {"(?i)^(ROOT|SWD|HTREE)\\\\", "ROOT\\NET\\0000", true},
      {"(?i)^(ROOT|SWD|HTREE)\\\\", "PCI\\VEN_8086", false},
      {"sing.?box", "sing-box.exe", true},
      {"", "anything", true},
  };
  for (const Case& c : cases) EXPECT_EQ(regex_is_match(c.pattern, c.haystack), c.match) << c.pattern;
}

TEST(RegexIsMatch, ClassesAndCaseFoldingAreAsciiOnBothBuilds) {
  // UTF-8 text is matched byte by byte: no Unicode classes, no folding of
  // non-ASCII letters, in the native and the Windows build alike.
  EXPECT_FALSE(regex_is_match("\\s", "\xC2\xA0"));       // no-break space
  EXPECT_FALSE(regex_is_match("\\w", "\xC3\xA9"));       // é
  EXPECT_FALSE(regex_is_match("\\d", "\xD9\xA1"));       // Arabic-Indic one
  EXPECT_FALSE(regex_is_match("(?i)\xC3\xA9", "\xC3\x89"));  // é / É
  EXPECT_TRUE(regex_is_match("(?i)clash", "\xE4\xB8\xAD CLASH \xE6\x96\x87"));
  EXPECT_TRUE(regex_is_match("\\bVPN\\b", "\xE4\xB8\xADVPN"));  // a non-ASCII byte is no word character
}

TEST(RegexIsMatch, InvalidPatternMatchesNothingSilently) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(regex_is_match("(unbalanced", "(unbalanced"));
  EXPECT_FALSE(regex_is_match("[a-", "a"));
  EXPECT_FALSE(regex_is_match("a{2,1}", "aa"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(regex_compile("(?<scheme>http"));
  EXPECT_TRUE(regex_compile("(?<scheme>http)"));
}

TEST(RegexSearch, AMatchTooComplexToFinishCountsAsNoMatch) {
  // Exponential backtracking: the engine gives up with an exception.
  const auto regex = regex_compile("(x+x+)+y");
  ASSERT_TRUE(regex);
  const std::string haystack(64, 'x');
  EXPECT_FALSE(regex_search(*regex, haystack));
  EXPECT_FALSE(regex_first_match(*regex, haystack));
  EXPECT_FALSE(regex_is_match("(x+x+)+y", haystack));
}

TEST(RegexFirstMatch, GivesTheLeftmostMatchWithNumberedAndNamedGroups) {
  const auto regex = regex_compile("(?:(?<scheme>[a-z]+)://)?(?<host>[a-z.]+):(?<port>\\d{1,5})");
  ASSERT_TRUE(regex);
  const auto first = regex_first_match(*regex, "use proxy.lan:7890 or socks5://x:1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->position, 4u);
  EXPECT_EQ(first->length, 14u);
  ASSERT_EQ(first->groups.size(), 4u);
  EXPECT_EQ(first->groups[0], "proxy.lan:7890");
  EXPECT_EQ(first->groups[1], std::nullopt);  // the scheme group took no part
  EXPECT_EQ(first->groups[2], "proxy.lan");
  EXPECT_EQ(first->groups[3], "7890");
  EXPECT_FALSE(regex_first_match(*regex, "no endpoint here"));
}

}  // namespace
}  // namespace qv
