/*
 * Converts between UTF-8 strings and the wide strings of Windows, leaving the conversion itself to
 * the shared Unicode helpers.
 */
#include "win/win_text.h"

#include "util/unicode_text.h"
#include "win/win_decode.h"

namespace qv {

// The pointer casts below read wchar_t memory as char16_t, which needs units of equal size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

std::vector<wchar_t> to_wide_nul(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  std::vector<wchar_t> out(units.begin(), units.end());
  out.push_back(L'\0');
  return out;
}

std::string wide_to_string(const wchar_t* units, std::size_t count) {
  if (!units) return {};
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(units), count));
}

std::string wide_ptr_to_string(const wchar_t* units) {
  constexpr std::size_t kMaxUnits = 65537;
  // The limit ends the scan when no terminator turns up.
  return utf16_to_utf8(units_before_nul(reinterpret_cast<const char16_t*>(units), kMaxUnits));
}

}  // namespace qv
