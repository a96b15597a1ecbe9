/*
 * Builds the display name of the operating system from registry texts that the caller has already
 * read. The build number alone decides the family, while the edition comes from the product name
 * or, for a Chinese UI, from the edition table. With product name "Windows 10 Pro" and build 22631
 * the result is "Microsoft Windows 11 Pro".
 */
#include "facts/os_identity.h"

#include <utility>

#include "util/numbers.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

constexpr std::uint32_t kFirstWindows11Build = 22000;
constexpr std::uint16_t kPrimaryLanguageChinese = 4;

constexpr std::pair<std::string_view, std::string_view> kChineseEditions[] = {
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

}  // namespace

std::optional<std::string_view> chinese_edition_name(std::string_view edition_id) {
  for (const auto& [id, name] : kChineseEditions)
    if (id == edition_id) return name;
  return std::nullopt;
}

std::string compose_os_name(const OsVersionValues& values, std::uint16_t ui_language) {
  if (!values.product_name) return {};
  // A missing build number, or one that gives no parsed value, leads to "Windows 10".
  const std::optional<std::uint32_t> build =
      values.current_build_number ? parse_u32(*values.current_build_number) : std::nullopt;
  const std::string_view family = build && *build >= kFirstWindows11Build ? "Windows 11" : "Windows 10";

  std::string_view product = *values.product_name;
  // Both prefixes are 11 characters long, counting the trailing space.
  if (product.starts_with("Windows 11 "))
    product.remove_prefix(11);
  else if (product.starts_with("Windows 10 "))
    product.remove_prefix(11);
  std::string edition(trim_unicode(product));

  // The low ten bits of a language identifier hold the primary language: 0x0804 and 0x0404 both
  // give 4, 0x0409 gives 9. An edition missing from the table keeps the text taken from the
  // product name.
  if ((ui_language & 0x3FF) == kPrimaryLanguageChinese && values.edition_id)
    if (const auto chinese = chinese_edition_name(*values.edition_id)) edition = *chinese;

  std::string out = "Microsoft ";
  out += family;
  out += ' ';
  out += edition;
  return out;
}

}  // namespace qv
