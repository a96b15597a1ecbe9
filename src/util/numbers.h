// Number rounding and number texts shared by scores, the summary and JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// x × 100 rounded to the nearest integer (halves away from zero) ÷ 100.
double round2(double x);

// The shortest decimal text that reads back as the same double, without an
// exponent: 6.0 gives "6", 0.0001 "0.0001", 1e21 "1000000000000000000000";
// "NaN", "inf" and "-inf" for the values that are no numbers.
std::string shortest_decimal(double x);

// The value of one hexadecimal digit (either letter case); -1 for any other
// character.
int hex_digit_value(char c);

// Decimal digits with an optional leading "+" and nothing else; absent on
// anything else or on overflow.
std::optional<std::uint16_t> parse_u16(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace qv
