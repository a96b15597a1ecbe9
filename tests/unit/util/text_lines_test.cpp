#include "util/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {
namespace {

TEST(TextLines, EachLineBreakEndsALine) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"a\r\nb\r\r\n\nc", {"a", "b", "", "", "c"}},
      {"a\rb", {"a", "b"}},
      {"a\n", {"a", ""}},
      {"a\r", {"a", ""}},
      {"\r\n", {"", ""}},
      {"\n\r", {"", "", ""}},
      {"", {""}},
      // Form feed, vertical tab, NEL and the Unicode line separator are no
      // line breaks of the format.
      {"a\fb\vc\xC2\x85" "d\xE2\x80\xA8" "e", {"a\fb\vc\xC2\x85" "d\xE2\x80\xA8" "e"}},
  };
  for (const auto& [text, expected] : cases) {
    std::vector<std::string> lines;
    for (std::string_view line : TextLines(text)) {
      // Views into the text itself.
      EXPECT_TRUE(line.data() >= text.data() && line.data() + line.size() <= text.data() + text.size());
      lines.emplace_back(line);
    }
    EXPECT_EQ(lines, expected) << text;
  }
}

}  // namespace
}  // namespace qv
