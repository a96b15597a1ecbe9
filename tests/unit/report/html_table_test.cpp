/*
 * Checks the exact HTML of tables, sections and key/value blocks, and the ordering of rows by two
 * numeric cells. The markup is compared as whole strings, so class names, element order and the
 * lack of white space between elements are fixed. Headers, cells, titles, keys and values are
 * escaped as plain text, while the body of a section is taken as finished markup.
 */
#include "report/html_table.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(HtmlTable, WithoutRowsIsTheNoDataLineWhateverTheHeaders) {
  EXPECT_EQ(html_table(HtmlTable{{"State", "Name"}, {}}), "<div class=\"empty\">no data</div>");
  EXPECT_EQ(html_table(HtmlTable{}), "<div class=\"empty\">no data</div>");
}

TEST(HtmlTable, EscapesHeadersAndCellsOnceWithoutLineFeeds) {
  // "a&amp;b" becomes "a&amp;amp;b": cells count as plain text, so a caller that escapes first
  // gets doubled entities. The line feed inside a cell is kept.
  const HtmlTable table{{"A&B", "<th>"}, {{"<b>x</b>", "a&amp;b"}, {"'q'", "\"\n\""}}};
  EXPECT_EQ(html_table(table),
            "<table><thead><tr><th>A&amp;B</th><th>&lt;th&gt;</th></tr></thead><tbody>"
            "<tr><td>&lt;b&gt;x&lt;/b&gt;</td><td>a&amp;amp;b</td></tr>"
            "<tr><td>&#39;q&#39;</td><td>&quot;\n&quot;</td></tr>"
            "</tbody></table>");
}

TEST(ReportSectionMarkup, IsAClosedDetailsElementWithTheEscapedTitle) {
  // Only the title is escaped. The body passes through unchanged, so whoever builds it has to
  // escape its texts.
  EXPECT_EQ(render_section({"Proxy / tunnel & VPN", "<i>inner</i>"}),
            "<details><summary>Proxy / tunnel &amp; VPN</summary><div class=\"dbody\"><i>inner</i></div></details>");
  EXPECT_EQ(render_sections({{"A", "1"}, {"B", "2"}}),
            "<details><summary>A</summary><div class=\"dbody\">1</div></details>"
            "<details><summary>B</summary><div class=\"dbody\">2</div></details>");
}

TEST(KeyValueBlock, EscapesKeysAndValues) {
  EXPECT_EQ(key_value_block({{"Score", "1<2"}, {"A&B", ""}}),
            "<div class=\"kv\"><div><span class=\"k\">Score</span><span class=\"v\">1&lt;2</span></div>"
            "<div><span class=\"k\">A&amp;B</span><span class=\"v\"></span></div></div>");
}

TEST(CmpRowsByCols14, SecondCellThenFifthCellAsNumbers) {
  using Row = std::vector<std::string>;
  struct Case {
    Row a, b;
    std::weak_ordering expected;
  };
  // The cell at index 1 decides and the one at index 4 breaks a tie; differences in other cells do
  // not count. 4294967296 is 2^32, which would wrap to 0 in 32 bits and sort below 5.
  const Case cases[] = {
      {{"", "5", "", "", "9"}, {"", "25", "", "", "1"}, std::weak_ordering::less},      // 5 < 25 (not byte order)
      {{"", "25", "", "", "1"}, {"", "5", "", "", "9"}, std::weak_ordering::greater},
      {{">>", "7", "x", "y", "12"}, {"", "7", "a", "b", "3"}, std::weak_ordering::greater},  // tie, then ifIndex
      {{"", "7", "x", "y", "3"}, {"", "7", "a", "b", "3"}, std::weak_ordering::equivalent},
      {{"", "abc", "", "", "4"}, {"", "0", "", "", "4"}, std::weak_ordering::equivalent},  // not a number: 0
      {{"", "-1", "", "", "4"}, {"", "0", "", "", "4"}, std::weak_ordering::equivalent},
      {{"", "1"}, {"", "1", "", "", "0"}, std::weak_ordering::equivalent},                // missing cell: 0
      {{}, {"", "1"}, std::weak_ordering::less},
      // Effective metrics above 32 bits (two large metrics summed) still order.
      {{"", "4294967296", "", "", "1"}, {"", "5", "", "", "1"}, std::weak_ordering::greater},
  };
  for (const Case& c : cases) {
    // The size check keeps the message from reading cell 1 of the empty row.
    EXPECT_EQ(cmp_rows_by_cols_1_4(c.a, c.b), c.expected) << c.a.size() << (c.a.size() > 1 ? c.a[1] : "");
  }
}

}  // namespace
}  // namespace qv
