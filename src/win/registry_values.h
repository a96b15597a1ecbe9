// Registry value data turned into numbers and texts, as a pure function of
// the value's type and bytes. The registry functions read the bytes; the
// rules live here so that they are tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qv {

inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;

// A number read into a 4-byte area that starts as zero: data of up to 4
// bytes, little-endian, whatever its type (shorter data leaves the upper
// bytes 0); longer data does not fit and gives absent.
std::optional<std::uint32_t> reg_dword_from_data(std::span<const std::uint8_t> data);

// The text of a value: a REG_DWORD of at least 4 bytes as the decimal text of
// its first 4 bytes (little-endian); any other value as UTF-16 units (an odd
// last byte dropped) without its trailing 0 units, invalid units replaced.
// Inner 0 units (REG_MULTI_SZ separators) stay; REG_EXPAND_SZ is not expanded.
std::string reg_text_from_data(std::uint32_t type, std::span<const std::uint8_t> data);

// The autostart rule for enumerated values: data of 0 bytes, or of
// kRegEnumDataLimit bytes and more, is not read and gives "".
inline constexpr std::size_t kRegEnumDataLimit = 1'000'000;

}  // namespace qv
