/*
 * Decodes raw registry bytes without calling the system, building each number or UTF-16 unit from
 * single bytes so that alignment and host byte order do not matter.
 */
#include "win/registry_values.h"

#include <string_view>

#include "util/unicode_text.h"

namespace qv {

namespace {

std::uint32_t little_endian_u32(std::span<const std::uint8_t> data) {
  std::uint32_t value = 0;
  // The bytes 10 27 give 0x10 | 0x27 << 8 = 0x2710, or 10000.
  for (std::size_t i = 0; i < data.size() && i < 4; ++i) value |= std::uint32_t(data[i]) << (8 * i);
  return value;
}

}  // namespace

std::optional<std::uint32_t> reg_dword_from_data(std::span<const std::uint8_t> data) {
  if (data.size() > 4) return std::nullopt;
  return little_endian_u32(data);
}

std::string reg_text_from_data(std::uint32_t type, std::span<const std::uint8_t> data) {
  // A REG_DWORD shorter than 4 bytes falls through and is decoded as text.
  if (type == kRegDword && data.size() >= 4) return std::to_string(little_endian_u32(data));
  std::u16string units;
  units.reserve(data.size() / 2);
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  return utf16_to_utf8(units);
}

}  // namespace qv
