// The UTF-8 and UTF-16 conversions every outside text passes through: the
// bytes read as UTF-8 and, pairwise, as UTF-16 units; with the trimming,
// case mapping and padding that work on the decoded text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "util/unicode_text.h"
#include "win/win_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = qv::fuzz::as_text(data, size);

  const std::string clean = qv::sanitize_utf8(bytes);
  FUZZ_CHECK(qv::is_valid_utf8(clean));
  const bool valid = qv::is_valid_utf8(bytes);
  if (valid) FUZZ_CHECK(clean == bytes);
  const std::u16string wide = qv::utf8_to_utf16(clean);
  FUZZ_CHECK(qv::is_valid_utf16(wide));
  FUZZ_CHECK(qv::utf16_to_utf8(wide) == clean);
  std::size_t points = 0;
  for (char16_t unit : wide) points += unit < 0xDC00 || unit > 0xDFFF;
  FUZZ_CHECK(qv::code_point_count(clean) == points);

  const std::string_view trimmed = qv::trim_unicode(clean);
  FUZZ_CHECK(qv::is_valid_utf8(trimmed) && clean.find(trimmed) != std::string::npos);
  FUZZ_CHECK(qv::trim_unicode(trimmed) == trimmed);
  const std::string lower = qv::to_lower_unicode(clean);
  const std::string upper = qv::to_upper_unicode(clean);
  FUZZ_CHECK(qv::is_valid_utf8(lower) && qv::is_valid_utf8(upper));
  const std::string padded = qv::pad_right(clean, 40);
  FUZZ_CHECK(qv::code_point_count(padded) == (points > 40 ? points : 40));

  // The same bytes as UTF-16 units, as the system hands them over.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  const std::string decoded = qv::utf16_to_utf8(units);
  FUZZ_CHECK(qv::is_valid_utf8(decoded));
  if (qv::is_valid_utf16(units)) FUZZ_CHECK(qv::utf8_to_utf16(decoded) == units);
  const std::u16string_view before_nul = qv::units_before_nul(units.data(), units.size());
  FUZZ_CHECK(before_nul.find(u'\0') == std::u16string_view::npos && before_nul.size() <= units.size());
  return 0;
}
