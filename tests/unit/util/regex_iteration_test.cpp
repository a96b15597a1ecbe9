// Iterating over matches, replacing them and naming groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/regex.h"

namespace qv {
namespace {

std::vector<std::string> whole_matches(const std::vector<RegexMatch>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.push_back(m.groups.at(0).value_or("<none>"));
  return out;
}

TEST(RegexAllMatches, LeftToRightWithoutOverlapAndWithPositionsInTheWholeText) {
  const auto regex = regex_compile(R"((\w)(\d)?\w)");
  ASSERT_TRUE(regex);
  const auto matches = regex_all_matches(*regex, "ab c1d ef");
  EXPECT_EQ(whole_matches(matches), (std::vector<std::string>{"ab", "c1d", "ef"}));
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[1].position, 3u);
  EXPECT_EQ(matches[1].length, 3u);
  EXPECT_EQ(matches[2].position, 7u);
  EXPECT_FALSE(matches[0].groups.at(2).has_value()) << "a group that took no part is absent";
  EXPECT_EQ(matches[1].groups.at(2), "1");
}

TEST(RegexAllMatches, EmptyMatchesMoveOnAndNoMatchGivesNothing) {
  const auto star = regex_compile("x*");
  ASSERT_TRUE(star);
  EXPECT_EQ(whole_matches(regex_all_matches(*star, "axxb")), (std::vector<std::string>{"", "xx", "", ""}));
  const auto none = regex_compile("z");
  ASSERT_TRUE(none);
  EXPECT_TRUE(regex_all_matches(*none, "abc").empty());
  EXPECT_TRUE(regex_all_matches(*none, "").empty());
}

TEST(RegexAllMatches, CaretHoldsOnlyAtTheStartOfTheText) {
  const auto regex = regex_compile("^a");
  ASSERT_TRUE(regex);
  EXPECT_EQ(regex_all_matches(*regex, "aa\na").size(), 1u);
}

TEST(RegexAllMatches, AMatchThatThrowsEndsTheList) {
  // Catastrophic backtracking: Boost gives up with an exception.
  const auto regex = regex_compile("(a|aa)*c|b");
  ASSERT_TRUE(regex);
  const std::string text = "b" + std::string(40, 'a');
  const auto matches = regex_all_matches(*regex, text);
  EXPECT_EQ(whole_matches(matches), (std::vector<std::string>{"b"}));
}

TEST(RegexReplaceAll, GroupReferencesAndWholeMatch) {
  const auto regex = regex_compile(R"((\w+)=(\d+))");
  ASSERT_TRUE(regex);
  EXPECT_EQ(regex_replace_all(*regex, "a=1; b=22; c=x", "$2:$1"), "1:a; 22:b; c=x");
  EXPECT_EQ(regex_replace_all(*regex, "a=1", "[$&]"), "[a=1]");
  EXPECT_EQ(regex_replace_all(*regex, "none here", "$1"), "none here");
  const auto optional_group = regex_compile("(x)?y");
  ASSERT_TRUE(optional_group);
  EXPECT_EQ(regex_replace_all(*optional_group, "xy y", "<$1>"), "<x> <>") << "a group that took no part is empty";
}

TEST(RegexReplaceAll, AMatchThatThrowsGivesNoText) {
  const auto regex = regex_compile("(a|aa)*c");
  ASSERT_TRUE(regex);
  EXPECT_EQ(regex_replace_all(*regex, std::string(40, 'a'), ""), std::nullopt);
}

TEST(RegexGroupIndex, NamedGroupsCountWithTheUnnamedOnes) {
  const auto regex = regex_compile(R"((?:x)(?<first>a)(b)(?<second>c)?)");
  ASSERT_TRUE(regex);
  EXPECT_EQ(regex_group_index(*regex, "first"), 1u);
  EXPECT_EQ(regex_group_index(*regex, "second"), 3u);
  EXPECT_EQ(regex_group_index(*regex, "third"), std::nullopt);
  EXPECT_EQ(regex_group_index(*regex, ""), std::nullopt);
  const auto match = regex_first_match(*regex, "xab");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->groups.at(*regex_group_index(*regex, "first")), "a");
  EXPECT_FALSE(match->groups.at(*regex_group_index(*regex, "second")).has_value());
}

}  // namespace
}  // namespace qv
