#include "util/unicode_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

std::string replacements(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kReplacement;
  return out;
}

TEST(Utf16ToUtf8, ReplacesLoneSurrogates) {
  struct Case {
    std::u16string units;
    std::string text;
  };
  const Case cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00e9\u65e5", "\xC3\xA9\xE6\x97\xA5"},
      {u"\U0001D11E", "\xF0\x9D\x84\x9E"},
      {std::u16string{char16_t(0xD834)}, kReplacement},                      // high at the end
      {std::u16string{char16_t(0xDD1E), u'x'}, kReplacement + "x"},          // lone low
      {std::u16string{char16_t(0xDD1E), char16_t(0xD834)}, replacements(2)},  // reversed pair
      {std::u16string{char16_t(0xD834), u'a', char16_t(0xD834), char16_t(0xDD1E)},
       kReplacement + "a\xF0\x9D\x84\x9E"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16_to_utf8(c.units), c.text);
    // The same units as little-endian bytes, and with an odd byte after them.
    std::string bytes;
    for (char16_t unit : c.units) bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    EXPECT_EQ(utf16le_to_utf8(bytes), c.text);
    EXPECT_EQ(utf16le_to_utf8(bytes + "\x41"), c.text);
  }
}

TEST(Utf8Decoding, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string bytes;
    std::string sanitized;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF" "b", "a" + kReplacement + "b"},
      {"\xE2\x82", kReplacement},                  // truncated three-byte sequence
      {"\xE2\x82" "x", kReplacement + "x"},
      {"\xC0\x80", replacements(2)},               // overlong NUL
      {"\xE0\x80\x80", replacements(3)},           // overlong
      {"\xED\xA0\x80", replacements(3)},           // encoded surrogate
      {"\xF4\x90\x80\x80", replacements(4)},       // above U+10FFFF
      {"\xF0\x9F\x98", kReplacement},              // truncated four-byte sequence
      {"\x80\x80", replacements(2)},               // lone continuation bytes
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_utf8(c.bytes), c.sanitized);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.sanitized);
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(c.bytes)), c.sanitized);
  }
}

TEST(Utf16Validity, FindsLoneSurrogates) {
  EXPECT_TRUE(is_valid_utf16(u"a\U0001D11Eb"));
  EXPECT_FALSE(is_valid_utf16(std::u16string{u'a', char16_t(0xD834)}));
  EXPECT_FALSE(is_valid_utf16(std::u16string{char16_t(0xDD1E)}));
}

TEST(Padding, CountsCodePointsNotBytesOrCells) {
  EXPECT_EQ(code_point_count("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), 3u);  // three CJK characters
  EXPECT_EQ(code_point_count("a\xE2\x82\xAC\xF0\x9D\x84\x9E"), 3u);
  EXPECT_EQ(pad_right("\xE6\x97\xA5\xE6\x9C\xAC", 5), "\xE6\x97\xA5\xE6\x9C\xAC   ");
  EXPECT_EQ(pad_left("\xE6\x97\xA5\xE6\x9C\xAC", 5), "   \xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(pad_right("abcdef", 3), "abcdef");
  EXPECT_EQ(pad_left("abcdef", 6), "abcdef");
  EXPECT_EQ(pad_left("", 2), "  ");
}

TEST(Trim, UnicodeTrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\xE3\x80\x80\xC2\xA0 x \xE2\x80\x83\n", "x"},  // ideographic space, NBSP, em space
      {"\xC2\x85x\xE2\x80\xA8", "x"},                  // NEL, line separator
      {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},              // zero-width space is no white space
      {" a b ", "a b"},
      {"x\xFF ", "x\xFF"},
      {"\xA0x", "\xA0x"},  // a stray byte, not NBSP
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode(c.text), c.trimmed);
  EXPECT_EQ(trim_ascii("\t a\xC2\xA0 \r\n"), "a\xC2\xA0");
}

struct CaseMapping {
  const char* text;
  const char* mapped;
};

TEST(ToLowerUnicode, MapsEveryCasedScript) {
  const CaseMapping cases[] = {
      {"ABC xyz 123-_.", "abc xyz 123-_."},
      {"\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C\xC3\x9E", "\xC3\xA0\xC3\xA9\xC3\xAE\xC3\xB5\xC3\xBC\xC3\xBE"},  // ÀÉÎÕÜÞ
      {"\xC3\x97", "\xC3\x97"},                          // multiplication sign
      {"\xC5\xB8", "\xC3\xBF"},                          // Ÿ -> ÿ
      {"\xC4\x80\xC4\x82\xC4\x84\xC5\x81", "\xC4\x81\xC4\x83\xC4\x85\xC5\x82"},  // ĀĂĄŁ
      {"\xC7\x84\xC7\x85", "\xC7\x86\xC7\x86"},          // Ǆ ǅ -> ǆ ǆ
      {"\xC8\xA0\xC9\x83", "\xC6\x9E\xC6\x80"},          // Ƞ Ƀ
      {"\xCE\x91\xCE\x92\xCE\x93\xCE\x86", "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xAC"},  // ΑΒΓΆ
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2\xD0\x81", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\xD1\x91"},  // ПРИВЕТЁ
      {"\xD4\xB1\xD4\xB2\xD4\xB3", "\xD5\xA1\xD5\xA2\xD5\xA3"},  // Armenian ԱԲԳ
      {"\xEF\xBC\xA1\xEF\xBC\xBA", "\xEF\xBD\x81\xEF\xBD\x9A"},  // fullwidth ＡＺ
      {"\xE2\x84\xAA\xE2\x84\xA6", "k\xCF\x89"},                 // Kelvin and ohm signs
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret, four bytes
      {"\xE2\xB0\xAF", "\xE2\xB1\x9F"},                          // U+2C2F, new in Unicode 14.0
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ: full mapping, two code points
      {"\xC3\x9F", "\xC3\x9F"},                                  // ß has no lower-case change
      {"\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91", "\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91"},  // CJK
      {"A\xFF" "B\xC3", "a\xFF" "b\xC3"},                        // bytes that are no UTF-8 stay
  };
  for (const CaseMapping& c : cases) EXPECT_EQ(to_lower_unicode(c.text), c.mapped) << c.text;
}

TEST(ToLowerUnicode, LowersCapitalSigmaToFinalSigmaAtAWordEnd) {
  const CaseMapping cases[] = {
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος
      {"\xCE\xA3", "\xCF\x83"},                                                  // alone: σ
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                  // word start: σ
      {"\xCE\x91\xCE\xA3 \xCE\x92", "\xCE\xB1\xCF\x82 \xCE\xB2"},                // before a blank: ς
      {"\xCE\x91\xCE\xA3.", "\xCE\xB1\xCF\x82."},                                // "." is case-ignorable
      {"\xCE\x91\xCE\xA3'\xCE\x92", "\xCE\xB1\xCF\x83'\xCE\xB2"},                // letter after "'": σ
      {"\xCE\x91'\xCE\xA3", "\xCE\xB1'\xCF\x82"},                                // letter before "'": ς
      {"A \xCE\xA3", "a \xCF\x83"},                                              // no letter before: σ
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x82"},
      {"\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82"},  // ΣΊΣΥΦΟΣ
  };
  for (const CaseMapping& c : cases) EXPECT_EQ(to_lower_unicode(c.text), c.mapped) << c.text;
}

TEST(ToUpperUnicode, UsesFullMappings) {
  const CaseMapping cases[] = {
      {"{4d36e972-e325-11ce-bfc1-08002be10318}", "{4D36E972-E325-11CE-BFC1-08002BE10318}"},
      {"socks5", "SOCKS5"},
      {"\xC3\x9F", "SS"},                                  // ß
      {"\xC3\xBF", "\xC5\xB8"},                            // ÿ -> Ÿ
      {"\xC2\xB5", "\xCE\x9C"},                            // micro sign -> capital mu
      {"\xC4\xB1", "I"},                                   // dotless i
      {"\xC7\x86\xC7\x85", "\xC7\x84\xC7\x84"},            // ǆ ǅ -> Ǆ Ǆ
      {"\xEF\xAC\x81", "FI"},                              // ﬁ ligature
      {"\xC5\x89", "\xCA\xBCN"},                           // ŉ
      {"\xCF\x83\xCF\x82", "\xCE\xA3\xCE\xA3"},            // σς
      {"\xD1\x91\xD0\xB6", "\xD0\x81\xD0\x96"},            // ёж
      {"\xD6\x87", "\xD4\xB5\xD5\x92"},                    // Armenian և -> ԵՒ
      {"\xEF\xBD\x81", "\xEF\xBC\xA1"},                    // fullwidth ａ
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},            // Deseret
      {"x\xFFy", "X\xFFY"},
  };
  for (const CaseMapping& c : cases) EXPECT_EQ(to_upper_unicode(c.text), c.mapped) << c.text;
}

TEST(CaseMapping, IsIdempotentOverTheCasedPlanes) {
  // A wrong offset in a generated run would land on another cased letter.
  // Planes 0 and 1 hold every cased character.
  for (char32_t cp = 0; cp <= 0x1FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::u16string units;
    if (cp >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(cp);
    }
    const std::string c = utf16_to_utf8(units);
    const std::string lower = to_lower_unicode(c);
    const std::string upper = to_upper_unicode(c);
    ASSERT_TRUE(is_valid_utf8(lower) && is_valid_utf8(upper)) << std::hex << unsigned(cp);
    ASSERT_EQ(to_lower_unicode(lower), lower) << std::hex << unsigned(cp);
    ASSERT_EQ(to_upper_unicode(upper), upper) << std::hex << unsigned(cp);
  }
}

}  // namespace
}  // namespace qv
