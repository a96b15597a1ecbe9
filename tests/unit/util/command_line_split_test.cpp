#include "util/command_line_split.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

std::vector<std::string> texts(std::string_view line) {
  std::vector<std::string> out;
  for (const CommandLineArgument& argument : split_command_line(line)) out.push_back(argument.text);
  return out;
}

TEST(SplitCommandLine, TheProgramsNameThenTheArgumentsByThePlatformsRules) {
  struct Case {
    std::string line;
    std::vector<std::string> arguments;
  };
  const std::vector<Case> cases{
      {"", {}},
      {R"("C:\Program Files\a.exe" -d  C:\x	"two words")", {R"(C:\Program Files\a.exe)", "-d", R"(C:\x)", "two words"}},
      // The name's quotes end at the next quote, escapes or not; what
      // follows them at once is the next argument.
      {R"("C:\dir\"-f x)", {R"(C:\dir\)", "-f", "x"}},
      {R"(C:\a"b c)", {R"(C:\a"b)", "c"}},
      {"  -f x", {"", "-f", "x"}},
      {R"("C:\never closed -f x)", {R"(C:\never closed -f x)"}},
      // Backslashes count only before a quote.
      {R"(p a\\b a\\\\"b c" a\\\"b a\"b"c d")", {"p", R"(a\\b)", R"(a\\b c)", R"(a\"b)", R"(a"bc d)"}},
      // "" inside quotes is a quote and the part stays open; outside it
      // opens and closes an empty part.
      {R"(p "a""b c" a""b "")", {"p", R"(a"b c)", "ab", ""}},
      {"p \"unclosed  two", {"p", "unclosed  two"}},
      {"p a\nb\vc", {"p", "a\nb\vc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(c.line), c.arguments) << c.line;
}

TEST(SplitCommandLine, EachByteKnowsWhereItWasRead) {
  // p "a\"b" c""d
  // 0123 4 5678901
  const std::vector<CommandLineArgument> arguments = split_command_line(R"(p "a\"b" c""d)");
  ASSERT_EQ(arguments.size(), 3u);
  EXPECT_EQ(arguments[1].begin, 2u);
  EXPECT_EQ(arguments[1].end, 8u);
  EXPECT_EQ(arguments[1].text, R"(a"b)");
  EXPECT_EQ(arguments[1].sources, (std::vector<std::size_t>{3, 4, 6}));
  EXPECT_EQ(arguments[2].text, "cd");
  EXPECT_EQ(arguments[2].sources, (std::vector<std::size_t>{9, 12}));
  EXPECT_EQ(arguments[0].sources, (std::vector<std::size_t>{0}));
}

TEST(MaskCommandLineSpans, EveryOtherArgumentReadsAsBefore) {
  struct Case {
    std::string line;
    std::vector<TextSpan> spans;
    std::string masked;
  };
  const std::vector<Case> cases{
      {"p --secret=abc -f x", {{11, 14}}, "p --secret=*** -f x"},
      {R"(p "--s=a b" -f x)", {{7, 10}}, R"(p "--s=***" -f x)"},
      // Part of an escape masks the whole escape.
      {R"(p a\"b -f x)", {{3, 4}}, R"(p a***b -f x)"},
      {R"(p "a""b" -f x)", {{5, 6}}, R"(p "a***b" -f x)"},
      // A mask across a quote that opens runs to the argument's end; one
      // that ends outside the quote it began in closes it.
      {R"(p -s=a"b c" -f x)", {{5, 8}}, R"(p -s=*** -f x)"},
      {R"(p "a b"c -f x)", {{3, 8}}, R"(p "***" -f x)"},
      {R"(p "a b"c)", {{3, 8}}, R"(p "***")"},
      {R"(p "a b"c"d)", {{3, 10}}, R"(p "***")"},
      {R"(p -s=a"b c)", {{5, 10}}, R"(p -s=***)"},
      // Overlapping spans are one mask, touching ones two; empty or
      // out-of-range spans mask nothing.
      {"p abcdef", {{2, 5}, {4, 8}}, "p ***"},
      {"p abcdef", {{2, 4}, {4, 6}}, "p ******ef"},
      {"p abc", {{3, 3}, {9, 12}}, "p abc"},
      {"p abc", {{3, 40}}, "p a***"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    const std::string masked = mask_command_line_spans(c.line, c.spans);
    EXPECT_EQ(masked, c.masked) << c.line;
    // A mask neither joins nor splits arguments, and those it left alone
    // read as before.
    const std::vector<std::string> before = texts(c.line), after = texts(masked);
    ASSERT_EQ(after.size(), before.size()) << c.line;
    if (c.line.ends_with(" -f x")) {
      EXPECT_EQ(std::vector(after.end() - 2, after.end()), (std::vector<std::string>{"-f", "x"})) << c.line;
    }
  }
}

}  // namespace
}  // namespace qv
