// Registry value data as the registry functions hand it over: a type and
// the bytes of another program's value (any length, any type, odd sizes,
// lone surrogates). The first byte picks the type.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.h"
#include "util/unicode_text.h"
#include "win/registry_values.h"

namespace {

constexpr std::uint32_t kTypes[] = {qv::kRegSz, qv::kRegExpandSz, qv::kRegBinary, qv::kRegDword,
                                    qv::kRegMultiSz, qv::kRegQword, 0, 0x7FFFFFFFu};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  const std::span<const std::uint8_t> value(data + 1, size - 1);

  const auto dword = qv::reg_dword_from_data(value);
  FUZZ_CHECK(dword.has_value() == (value.size() <= 4));

  const std::string text = qv::reg_text_from_data(type, value);
  FUZZ_CHECK(qv::is_valid_utf8(text));
  if (type == qv::kRegDword && value.size() >= 4) {
    FUZZ_CHECK(text == std::to_string(*qv::reg_dword_from_data(value.first(4))));
    return 0;
  }
  // The units without their trailing 0 units, an odd last byte dropped.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2)
    units.push_back(static_cast<char16_t>(value[i] | value[i + 1] << 8));
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  FUZZ_CHECK(text == qv::utf16_to_utf8(units));
  if (qv::is_valid_utf16(units)) FUZZ_CHECK(qv::utf8_to_utf16(text) == units);
  return 0;
}
