/*
 * Checks joining texts with a spaced middle dot and stripping such separators from the start of a
 * text.
 */
#include "util/dot_separator.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(DotJoin, JoinsEveryPartEmptyOnesIncluded) {
  EXPECT_EQ(dot_join({"selected route", "adapter role Carrier"}), "selected route \u00b7 adapter role Carrier");
  EXPECT_EQ(dot_join({"TUN capture", "PID 7", "merged by entity"}), "TUN capture \u00b7 PID 7 \u00b7 merged by entity");
  EXPECT_EQ(dot_join({"only"}), "only");
  // An empty first part leaves a leading separator; the first stripping case below takes this very
  // text back to "evidence".
  EXPECT_EQ(dot_join({"", "evidence"}), " \u00b7 evidence");
  EXPECT_EQ(dot_join({"a", ""}), "a \u00b7 ");
}

TEST(StripLeadingSeparators, RemovesBlanksAndDotsOnlyAtTheStart) {
  struct Case {
    std::string text;
    std::string stripped;
  };
  // In UTF-8 the middle dot is C2 B7 and the pilcrow C2 B6, so both bytes must match; stripping on
  // the lead byte alone would cut the pilcrow in half.
  const Case cases[] = {
      {" \u00b7 evidence", "evidence"},
      {"\u00b7\u00b7  \u00b7x \u00b7 y", "x \u00b7 y"},
      {"rule R \u00b7 evidence", "rule R \u00b7 evidence"},
      {"x \u00b7 ", "x \u00b7 "},
      {" \u00b7 ", ""},
      {"", ""},
      // A different character that starts with the same lead byte stays.
      {"\u00b6 x", "\u00b6 x"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_leading_separators(c.text), c.stripped) << c.text;
}

}  // namespace
}  // namespace qv
