#include "util/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace qv {
namespace {

TEST(Round2, RoundsHalvesAwayFromZero) {
  struct Case {
    double x;
    double rounded;
  };
  const Case cases[] = {
      {0.125, 0.13}, {-0.125, -0.13}, {1.125, 1.13}, {-2.375, -2.38}, {0.124, 0.12},
      {0.5, 0.5},    {7.0, 7.0},      {0.0, 0.0},    {2.0 / 3.0, 0.67}, {-1.0 / 3.0, -0.33},
  };
  for (const Case& c : cases) EXPECT_EQ(round2(c.x), c.rounded) << c.x;
}

TEST(ShortestDecimal, WritesTheShortestTextThatReadsBack) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {6.0, "6"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {0.35, "0.35"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0001, "0.0001"},  // never an exponent
      {1e21, "1000000000000000000000"},
      {123456.75, "123456.75"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortest_decimal(c.x), c.text);
  const std::string tiny = shortest_decimal(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(tiny.size(), 2u + 323u + 1u);  // "0." then 323 zeros and "5"
  double back = 0;
  std::from_chars(tiny.data(), tiny.data() + tiny.size(), back);
  EXPECT_EQ(back, std::numeric_limits<double>::denorm_min());
  const std::string huge = shortest_decimal(std::numeric_limits<double>::max());
  EXPECT_EQ(huge.size(), 309u);
}

TEST(ParseUnsigned, TakesDigitsWithAnOptionalPlus) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> u16;
    std::optional<std::uint32_t> u32;
    std::optional<std::uint64_t> u64;
  };
  const Case cases[] = {
      {"80", 80, 80, 80},
      {"+80", 80, 80, 80},
      {"0080", 80, 80, 80},
      {"0", 0, 0, 0},
      {"65535", 65535, 65535, 65535},
      {"65536", std::nullopt, 65536, 65536},
      {"4294967295", std::nullopt, 4294967295u, 4294967295u},
      {"4294967296", std::nullopt, std::nullopt, 4294967296u},
      {"18446744073709551615", std::nullopt, std::nullopt, 18446744073709551615u},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      {"99999999999999999999999999", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt, std::nullopt},
      {"\xD9\xA1", std::nullopt, std::nullopt, std::nullopt},  // Arabic-Indic digit one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_u16(c.text), c.u16) << c.text;
    EXPECT_EQ(parse_u32(c.text), c.u32) << c.text;
    EXPECT_EQ(parse_u64(c.text), c.u64) << c.text;
  }
}

}  // namespace
}  // namespace qv
