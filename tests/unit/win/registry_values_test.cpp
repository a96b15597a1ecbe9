/*
 * Checks two readings of the same raw registry bytes: as a 32-bit number, which ignores the
 * declared type, and as text, which depends on it. Each table row holds both expected results, so
 * one input shows where the readings differ.
 */
#include "win/registry_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

// Low byte first, as the registry stores UTF-16. The caller chooses the number of two-byte
// terminators, so a value can lack one or have several.
std::vector<std::uint8_t> utf16_bytes(std::u16string_view units, int terminators) {
  std::vector<std::uint8_t> out;
  for (char16_t u : units) {
    out.push_back(std::uint8_t(u & 0xFF));
    out.push_back(std::uint8_t(u >> 8));
  }
  for (int i = 0; i < terminators; ++i) out.insert(out.end(), {0, 0});
  return out;
}

struct ValueCase {
  const char* what;
  std::uint32_t type;
  std::vector<std::uint8_t> data;
  // Absent for more than four bytes; shorter data fills the low bytes, so {0x05, 0x01} is 0x105
  // and no data is 0.
  std::optional<std::uint32_t> dword;  // reg_read_dword
  std::string text;                    // reg_read_string (data read successfully)
};

TEST(RegistryValues, NumberAndTextOfEachKindOfValue) {
  const ValueCase cases[] = {
      {"DWORD 1", kRegDword, {1, 0, 0, 0}, 1u, "1"},
      {"DWORD max", kRegDword, {0xff, 0xff, 0xff, 0xff}, 4294967295u, "4294967295"},
      {"DWORD little-endian", kRegDword, {0x26, 0x58, 0, 0}, 22566u, "22566"},
      {"string 1 with terminator", kRegSz, utf16_bytes(u"1", 1), 49u, "1"},
      {"QWORD", kRegQword, {1, 0, 0, 0, 0, 0, 0, 0}, std::nullopt, "\x01"},
      {"empty string", kRegSz, utf16_bytes(u"", 1), 0u, ""},
      {"two terminators", kRegSz, utf16_bytes(u"Pro", 2), std::nullopt, "Pro"},
      {"no terminator", kRegSz, utf16_bytes(u"Pro", 0), std::nullopt, "Pro"},
      {"expand string is not expanded", kRegExpandSz, utf16_bytes(u"%SystemRoot%\\x", 1), std::nullopt,
       "%SystemRoot%\\x"},
      {"multi string keeps inner separators", kRegMultiSz, utf16_bytes(std::u16string(u"a\0b", 3), 2),
       std::nullopt, std::string("a\0b", 3)},
      {"odd last byte dropped", kRegBinary, {0x41, 0, 0x42}, 0x420041u, "A"},
      {"short data fills the low bytes", kRegBinary, {0x05, 0x01}, 0x105u, "\xC4\x85"},
      {"DWORD type with short data reads as text", kRegDword, {0x41, 0}, 0x41u, "A"},
      {"lone surrogate replaced", kRegSz, utf16_bytes(u"x\xD800", 1), std::nullopt, "x\xEF\xBF\xBD"},
      {"no data", kRegBinary, {}, 0u, ""},
  };
  for (const ValueCase& c : cases) {
    // No type is passed, so the string "1" with its terminator, bytes 31 00 00 00, reads as 49.
    EXPECT_EQ(reg_dword_from_data(c.data), c.dword) << c.what;
    EXPECT_EQ(reg_text_from_data(c.type, c.data), c.text) << c.what;
  }
}

TEST(RegistryValues, ADwordTextReadsOnlyTheFirstFourBytes) {
  // Six bytes are too many for reg_dword_from_data, but the text of a DWORD still comes from the
  // first four.
  const std::vector<std::uint8_t> data = {7, 0, 0, 0, 9, 9};
  EXPECT_EQ(reg_text_from_data(kRegDword, data), "7");
}

}  // namespace
}  // namespace qv
