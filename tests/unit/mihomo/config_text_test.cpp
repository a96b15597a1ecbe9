#include "mihomo/config_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

// The lines as one configuration text, each ended by a line feed.
std::string text_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(YamlUnquote, OnePairOfMatchingQuotes) {
  // Blanks outside the quotes are trimmed, those inside are kept. Just one layer comes off, so
  // '"x"' becomes "x" with its double quotes. Mismatched quotes or a lone quote stay as they are,
  // and a backslash escape is not decoded.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"\"abc\"", "abc"},       {"'abc'", "abc"},     {"  \"a b\"  ", "a b"}, {"\"\"", ""},
      {"\"abc'", "\"abc'"},     {"\"", "\""},         {"'\"x\"'", "\"x\""},   {"\"a\\\"b\"", "a\\\"b"},
      {"plain", "plain"},       {"", ""},             {"\" padded \"", " padded "},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(yaml_unquote(text), expected) << text;
}

TEST(ConfigValue, UnquotedWithEveryInvalidSequenceRepaired) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  'q'  ", "q"},
      {"\"a\xFF b\"", "a\uFFFD b"},
      {"\xE2\x82 x", "\uFFFD x"},
      {"\xF0\x9F\x98\x80", "\U0001F600"},
      {"'\xC0\xAF'", "\uFFFD\uFFFD"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(config_value(text), expected) << text;
}

TEST(YamlTopLevelValue, OnlyUnindentedKeysAtTheFirstColumn) {
  const std::string lines = text_of({
      "# secret: commented",
      "mixed-port: 7890",
      "  secret: \"nested\"",
      "secret : \"s3cr3t\"",
      "secret: second",
      "external-controller: 127.0.0.1:9090 # the UI",
      "tun:",
      "  stack: gvisor",
      "find-process-mode: 'strict'",
      "a.b: dotted",
      "empty:",
  });
  EXPECT_EQ(yaml_top_level_value(lines, "secret"), "s3cr3t");  // the first line that matches
  EXPECT_EQ(yaml_top_level_value(lines, "external-controller"), "127.0.0.1:9090 # the UI");
  EXPECT_EQ(yaml_top_level_value(lines, "find-process-mode"), "strict");
  EXPECT_EQ(yaml_top_level_value(lines, "tun"), "");    // a nested block
  EXPECT_EQ(yaml_top_level_value(lines, "stack"), "");  // indented
  EXPECT_EQ(yaml_top_level_value(lines, "empty"), "");
  EXPECT_EQ(yaml_top_level_value(lines, "mixed-port"), "7890");
  // "." and "-" match only themselves.
  EXPECT_EQ(yaml_top_level_value(lines, "a.b"), "dotted");
  EXPECT_EQ(yaml_top_level_value("axb: no", "a.b"), "");
  EXPECT_EQ(yaml_top_level_value("mixed_port: 1", "mixed-port"), "");
  EXPECT_EQ(yaml_top_level_value("", "secret"), "");
  EXPECT_EQ(yaml_top_level_value("secret: x", "(["), "");
}

TEST(YamlTopLevelValue, LongLinesAndLineBreaksInsideTheValue) {
  // Blanks inside a value of any length stay part of it (a backtracking
  // pattern gave up on such a line and read no value at all).
  const std::string blanks(1 << 16, ' ');
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"secret: a" + blanks + "b"}, "a" + blanks + "b"},
      {{"secret:" + blanks + "'q'" + blanks}, "q"},
      {{"secret" + blanks + ":x"}, "x"},
      // A form feed inside the value makes the line no "key: value" line;
      // one among the blanks around it does not.
      {{"secret: a\fb", "secret: c"}, "c"},
      {{"secret\f: a"}, "a"},
      {{"secret:\f a \f"}, "a"},
      // A lone carriage return ends the line, as CR LF and LF do.
      {{"secret: a\rb"}, "a"},
      {{"secret:\r\f a \f\r"}, ""},
      {{"# x\rsecret: b\r\nsecret: c"}, "b"},
  };
  for (const auto& [lines, expected] : cases)
    EXPECT_EQ(yaml_top_level_value(text_of(lines), "secret"), expected) << lines.front().substr(0, 40);
}

TEST(YamlListItem, IndentationAndText) {
  struct Case {
    std::string line;
    bool item;
    std::size_t indent;
    std::string text;
  };
  // The indent counts the characters before the dash, a tab as one, so "\t-\t" gives 1. The dash
  // must be followed by white space or the end of the line, which rules out "  -x". A carriage
  // return inside the text rejects the line, but one at its end is trimmed.
  const std::vector<Case> cases{
      {"  - name: a ", true, 2, "name: a"}, {"-", true, 0, ""},      {"\t-\t", true, 1, ""},
      {"- " + std::string(1 << 16, ' ') + "x", true, 0, "x"},        {"  -x", false, 0, ""},
      {"  - a\rb", false, 0, ""},           {"  - a \r", true, 2, "a"}, {"   ", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    const auto item = yaml_list_item(c.line);
    ASSERT_EQ(item.has_value(), c.item) << c.line.substr(0, 20);
    // Lines that are rightly no item have no indent or text to compare.
    if (!item) continue;
    EXPECT_EQ(item->indent, c.indent) << c.line.substr(0, 20);
    EXPECT_EQ(item->text, c.text) << c.line.substr(0, 20);
  }
}

}  // namespace
}  // namespace qv
