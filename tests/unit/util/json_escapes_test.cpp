#include "util/json_escapes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

TEST(JsonUnpairedSurrogates, ReplacedInsideStringsOnly) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["\udc00x"])", R"(["\ufffdx"])"},
      {R"(["\uD83D\uDE00"])", std::nullopt},  // a pair, either case
      {R"(["\ud83d\u0041"])", R"(["\ufffd\u0041"])"},
      {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
      {R"(["\ud83d\ude00\ude00"])", R"(["\ud83d\ude00\ufffd"])"},
      {R"(["\ud83d", "\ude00"])", R"(["\ufffd", "\ufffd"])"},  // halves in two strings are no pair
      {R"(["\ud83d\n\ude00"])", R"(["\ufffd\n\ufffd"])"},
      {R"({"\udbff": "\udfff"})", R"({"\ufffd": "\ufffd"})"},  // keys too
      // An escaped backslash before "ud800", escaped quotes, other escapes.
      {R"(["\\ud800"])", std::nullopt},
      {R"(["\\\ud800"])", R"(["\\\ufffd"])"},
      {R"(["\"\ud800"])", R"(["\"\ufffd"])"},
      {R"(["\u00e9\/\t"])", std::nullopt},
      // Outside strings nothing is touched: there an escape is no JSON.
      {R"([\ud800, "x"])", std::nullopt},
      // Broken escapes are the reader's to refuse.
      {R"(["\ud8"])", std::nullopt},
      {R"(["\ud800)", R"(["\ufffd)"},
      {R"(["\ud800\u12)", R"(["\ufffd\u12)"},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<std::string> mended = json_with_unpaired_surrogates_replaced(text);
    EXPECT_EQ(mended, expected) << text;
    if (mended) EXPECT_EQ(mended->size(), text.size()) << text;
  }
}

}  // namespace
}  // namespace qv
