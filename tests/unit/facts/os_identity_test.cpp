/*
 * Checks how the OS name is put together from registry-style texts and a UI language, and how the
 * report time is formatted. The build number alone decides between Windows 10 and 11, and the
 * edition is taken from the product name after its family prefix is cut off. Under a Chinese UI
 * language a table lookup by edition ID replaces that text if it has an entry. The cases need no
 * fakes, since all input is passed in as values.
 */
#include "facts/os_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qv {
namespace {

constexpr std::uint16_t kEnglish = 0x0409;
// The three Chinese IDs differ in region but share the primary language 0x04 in their low ten
// bits, and all three select the Chinese edition names. English (0x09) and Japanese (0x11) do not.
constexpr std::uint16_t kChineseSimplified = 0x0804;
constexpr std::uint16_t kChineseTraditional = 0x0404;
constexpr std::uint16_t kChineseSingapore = 0x1004;
constexpr std::uint16_t kJapanese = 0x0411;

using Text = std::optional<std::string>;
// Stands for a value that does not exist, as opposed to an empty string. An absent product name
// leaves no OS name at all, while an absent build just counts as Windows 10.
const Text kAbsent = std::nullopt;

// The switch lies exactly at 22000, so 21999 is still Windows 10. A build that does not parse
// completely as an unsigned 32-bit number also gives Windows 10: a space on either side, a minus
// sign, trailing letters, or 4294967296, which is one too large. A leading plus is accepted.
TEST(OsName, FamilyFromTheBuildEditionFromTheProductName) {
  struct Case {
    // The prefix is removed once and only with its trailing space. "Windows 10  Pro " leaves " Pro
    // ", trimmed to "Pro", whereas " Windows 10 Pro" starts with a space, matches no prefix and
    // keeps its family words after trimming.
    Text product, edition, build;
    std::uint16_t language;
    // If nothing is left of the product name, the space after the family remains, hence the
    // expected "Microsoft Windows 11 " with a blank at its end.
    const char* expected;
  } cases[] = {
      {"Windows 10 Pro", "Professional", "22000", kEnglish, "Microsoft Windows 11 Pro"},
      {"Windows 10 Pro", "Professional", "21999", kEnglish, "Microsoft Windows 10 Pro"},
      {"Windows 10 Pro", "Professional", "22631", kEnglish, "Microsoft Windows 11 Pro"},
      {"Windows 10 Pro", "Professional", "+22000", kEnglish, "Microsoft Windows 11 Pro"},
      {"Windows 10 Pro", "Professional", " 22000", kEnglish, "Microsoft Windows 10 Pro"},
      {"Windows 10 Pro", "Professional", "22000 ", kEnglish, "Microsoft Windows 10 Pro"},
      {"Windows 10 Pro", "Professional", "-22000", kEnglish, "Microsoft Windows 10 Pro"},
      {"Windows 10 Pro", "Professional", "22k", kEnglish, "Microsoft Windows 10 Pro"},
      {"Windows 10 Pro", "Professional", "", kEnglish, "Microsoft Windows 10 Pro"},
      {"Windows 10 Pro", "Professional", "4294967296", kEnglish, "Microsoft Windows 10 Pro"},
      {"Windows 10 Pro", "Professional", kAbsent, kEnglish, "Microsoft Windows 10 Pro"},
      // the family never comes from the product name
      {"Windows 11 Home", "Core", "19045", kEnglish, "Microsoft Windows 10 Home"},
      // Chinese UI language: the edition table replaces the product's edition
      {"Windows 10 Pro", "Professional", "22000", kChineseSimplified, "Microsoft Windows 11 专业版"},
      {"Windows 10 Pro", "Professional", "19045", kChineseTraditional, "Microsoft Windows 10 专业版"},
      {"Windows 10 Pro", "Professional", "19045", kChineseSingapore, "Microsoft Windows 10 专业版"},
      {"Windows 10 Enterprise LTSC 2021", "EnterpriseS", "19044", kChineseSimplified,
       "Microsoft Windows 10 企业版 LTSC"},
      {"Windows 10 Enterprise N", "EnterpriseN", "19044", kChineseSimplified, "Microsoft Windows 10 企业版 N"},
      {"Windows 10 IoT Enterprise", "IoTEnterprise", "19044", kChineseSimplified, "Microsoft Windows 10 IoT 企业版"},
      {"Windows 10 Home China", "CoreCountrySpecific", "19045", kChineseSimplified,
       "Microsoft Windows 10 家庭中文版"},
      {"Windows Server 2022 Datacenter", "ServerDatacenter", "20348", kChineseSimplified,
       "Microsoft Windows 10 数据中心版"},
      // EditionID case matters; an unknown or absent one keeps the English text
      {"Windows 10 Pro", "professional", "22000", kChineseSimplified, "Microsoft Windows 11 Pro"},
      {"Windows 10 Pro", "ProfessionalX", "22000", kChineseSimplified, "Microsoft Windows 11 Pro"},
      {"Windows 10 Pro", kAbsent, "22000", kChineseSimplified, "Microsoft Windows 11 Pro"},
      // another language keeps the English text
      {"Windows 10 Pro", "Professional", "22000", kJapanese, "Microsoft Windows 11 Pro"},
      // prefix rule: only with the trailing space; then trimmed
      {"Windows 11", "Professional", "22000", kEnglish, "Microsoft Windows 11 Windows 11"},
      {"Windows 11    ", "Professional", "22000", kEnglish, "Microsoft Windows 11 "},
      {"Windows 10  Pro ", "Professional", "19045", kEnglish, "Microsoft Windows 10 Pro"},
      {" Windows 10 Pro", "Professional", "19045", kEnglish, "Microsoft Windows 10 Windows 10 Pro"},
      {"Windows 11 Windows 10 Pro", "Professional", "22000", kEnglish, "Microsoft Windows 11 Windows 10 Pro"},
      {"Windows Server 2019 Standard", "ServerStandard", "17763", kEnglish,
       "Microsoft Windows 10 Windows Server 2019 Standard"},
      // no product name: no OS name
      {kAbsent, "Professional", "22000", kChineseSimplified, ""},
  };
  for (const Case& c : cases) {
    const std::string got = compose_os_name(OsVersionValues{c.product, c.edition, c.build}, c.language);
    // Prints build and language along with the product, because many rows share the same product
    // name.
    EXPECT_EQ(got, c.expected) << c.product.value_or("(absent)") << " / " << c.build.value_or("(absent)") << " / "
                               << c.language;
  }
}

TEST(OsName, TheEditionTableHasEveryNameWithPlainSpaces) {
  struct Row {
    const char* id;
    const char* name;
  } rows[] = {
      {"Core", "家庭版"},
      {"CoreSingleLanguage", "家庭单语言版"},
      {"CoreCountrySpecific", "家庭中文版"},
      {"Professional", "专业版"},
      {"ProfessionalWorkstation", "专业工作站版"},
      {"ProfessionalEducation", "专业教育版"},
      {"Enterprise", "企业版"},
      {"EnterpriseS", "企业版 LTSC"},
      {"EnterpriseN", "企业版 N"},
      {"Education", "教育版"},
      {"IoTEnterprise", "IoT 企业版"},
      {"ServerStandard", "标准版"},
      {"ServerDatacenter", "数据中心版"},
  };
  // Compares the optional itself with the text, so an ID without an entry fails here and cannot
  // pass as an empty name.
  for (const Row& row : rows) EXPECT_EQ(chinese_edition_name(row.id), row.name) << row.id;
  // Spelled out as UTF-8 bytes, so the check does not rest on how this source file is encoded, and
  // the separator before LTSC is pinned as an ordinary space.
  EXPECT_EQ(chinese_edition_name("EnterpriseS").value_or(""), "\xE4\xBC\x81\xE4\xB8\x9A\xE7\x89\x88 LTSC");
  EXPECT_FALSE(chinese_edition_name(""));
  // Begins with the known ID "ServerStandard", so the lookup has to compare whole IDs and not
  // prefixes.
  EXPECT_FALSE(chinese_edition_name("ServerStandardEval"));
}

TEST(GeneratedAt, ZeroPaddedDateAndTime) {
  EXPECT_EQ(format_generated_at(LocalTime{2025, 2, 3, 7, 5, 9}), "2025-02-03 07:05:09");
  // A year below 1000 is padded to four digits, which keeps the text at a fixed width and
  // sortable.
  EXPECT_EQ(format_generated_at(LocalTime{999, 12, 31, 23, 59, 59}), "0999-12-31 23:59:59");
}

}  // namespace
}  // namespace qv
