/*
 * Pins the rules by which nodes, rows and edges enter a GraphContext, and how a confidence becomes
 * a status or a word. Nodes and rows are keyed by id and the first one stays, unless a row is
 * upserted. Edges are keyed by their two ends and the source row, and a later call changes one
 * only with a higher confidence. The tests build a small graph by hand and compare it with exact
 * tuples from the fixture.
 */
#include "graph/graph_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graph_fixture.h"

namespace qv {
namespace {

using test::Edge;
using test::Row;

// facts is declared before context because members are built in declaration order and context is
// constructed from it.
struct GraphModelTest : ::testing::Test {
  Facts facts;
  GraphContext context{facts};
};

TEST_F(GraphModelTest, FirstNodeIdWinsAndLaterRowsAreDropped) {
  std::vector<NodeItem> first_rows{make_item("a", "A", "1", "", "", "prop")};
  EXPECT_EQ(add_node(context, "n", "First", "sub one", "nic", "OK", first_rows, false), "n");
  std::vector<NodeItem> second_rows{make_item("b", "B", "2", "", "", "prop")};
  // The id comes back even though the second node is dropped, so a caller cannot tell from the
  // result whether its label, status and rows were taken.
  EXPECT_EQ(add_node(context, "n", "Second", "sub two", "gw", "FAIL", second_rows, true), "n");

  ASSERT_EQ(context.nodes.size(), 1u);
  const GraphNode& node = context.nodes[0];
  EXPECT_EQ(node.label, "First");
  EXPECT_EQ(node.sub, "sub one");
  EXPECT_EQ(node.kind, "nic");
  EXPECT_EQ(node.status, "OK");
  EXPECT_FALSE(node.sel);
  EXPECT_EQ(test::rows_of(node.items), (std::vector<Row>{{"a", "A", "1", "", "", "prop"}}));
  // add_node leaves these unset; code that needs one has to assign it on the node afterwards.
  EXPECT_FALSE(node.ifIndex || node.layer || node.processId || node.layoutLane);
}

TEST_F(GraphModelTest, NodesAreFoundByIdAfterManyInsertions) {
  add_node(context, "first", "F", "", "nic", "", {}, false);
  // So many insertions make growing storage move its elements, so a lookup that had kept an old
  // address for "first" would fail below.
  for (int i = 0; i < 200; ++i)
    add_node(context, std::string("n").append(std::to_string(i)), "N", "", "gw", "", {}, false);
  add_node_item(context, "first", make_item("late", "k", "v", "", "", "prop"));
  ASSERT_NE(find_node(context, "first"), nullptr);
  EXPECT_EQ(find_node(context, "first")->items.size(), 1u);
  EXPECT_EQ(find_node(context, "n150")->id, "n150");
  EXPECT_EQ(find_node(context, "missing"), nullptr);
  EXPECT_EQ(context.nodes.front().id, "first");
  EXPECT_EQ(context.nodes.back().id, "n199");
}

TEST_F(GraphModelTest, AddNodeItemKeepsTheExistingRowAndUpsertReplacesInPlace) {
  add_node(context, "n", "N", "", "nic", "", {}, false);
  add_node_item(context, "n", make_item("a", "A", "old", "", "", "prop"));
  add_node_item(context, "n", make_item("b", "B", "b", "", "", "prop"));
  // The row is matched by id alone, so the new value and its OK status are both dropped.
  add_node_item(context, "n", make_item("a", "A", "new", "OK", "", "prop"));
  EXPECT_EQ(test::rows_of(context, "n"),
            (std::vector<Row>{{"a", "A", "old", "", "", "prop"}, {"b", "B", "b", "", "", "prop"}}));

  upsert_node_item(context, "n", "a", make_item("a", "A", "replaced", "WARN", "m", "out"));
  upsert_node_item(context, "n", "c", make_item("c", "C", "appended", "", "", "prop"));
  EXPECT_EQ(test::rows_of(context, "n"), (std::vector<Row>{{"a", "A", "replaced", "WARN", "m", "out"},
                                                           {"b", "B", "b", "", "", "prop"},
                                                           {"c", "C", "appended", "", "", "prop"}}));

  // Rows for a node that does not exist are dropped.
  add_node_item(context, "ghost", make_item("x", "X", "", "", "", "prop"));
  upsert_node_item(context, "ghost", "x", make_item("x", "X", "", "", "", "prop"));
  EXPECT_EQ(context.nodes.size(), 1u);
}

// Confidences are rounded to two decimals with halves going up, as 0.125 becomes 0.13. The exact
// comparison works because the stored value must be the same double as the literal.
TEST_F(GraphModelTest, EdgeConfidencesAreStoredRounded) {
  const std::vector<std::pair<double, double>> cases{{0.125, 0.13}, {0.124, 0.12}, {1.0, 1.0},
                                                     {0.45, 0.45},  {0.005, 0.01}, {0.999, 1.0}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case gets its own target; a shared one would test raising an existing edge instead of
    // creating a new one.
    const std::string to = std::string("t").append(std::to_string(i));
    add_or_raise_edge(context, "a", "", to, "main", cases[i].first, "e", false);
    EXPECT_EQ(context.edges.back().confidence, cases[i].second) << cases[i].first;
  }
}

// All calls here name the same two ends and source row, so they meet in one edge. The kind is not
// part of the key, which is why "alt" can turn into "main".
TEST_F(GraphModelTest, RaiseOnlyAboveTheStoredRoundedConfidence) {
  add_or_raise_edge(context, "a", "row", "b", "alt", 0.45, "standby", false);

  // 0.449 would round to 0.45, but the raw value is what gets compared, and it is lower.
  add_or_raise_edge(context, "a", "row", "b", "main", 0.449, "lower", true);
  EXPECT_EQ(test::edges_of(context), (std::vector<Edge>{{"a", "row", "b", "alt", 0.45, "standby", false}}));

  // Equal is not a raise, whatever the kind or evidence says.
  add_or_raise_edge(context, "a", "row", "b", "main", 0.45, "equal", true);
  EXPECT_EQ(test::edges_of(context), (std::vector<Edge>{{"a", "row", "b", "alt", 0.45, "standby", false}}));

  // 0.451 is above 0.45 raw, so kind, evidence and bad change while the
  // rounded value stays 0.45.
  add_or_raise_edge(context, "a", "row", "b", "main", 0.451, "raised", true);
  EXPECT_EQ(test::edges_of(context), (std::vector<Edge>{{"a", "row", "b", "main", 0.45, "raised", true}}));

  // Every ordered comparison with NaN is false, so NaN can never count as higher than the stored
  // value.
  add_or_raise_edge(context, "a", "row", "b", "main", std::numeric_limits<double>::quiet_NaN(), "nan", false);
  EXPECT_EQ(test::edges_of(context), (std::vector<Edge>{{"a", "row", "b", "main", 0.45, "raised", true}}));

  // The bad flag goes back to false here: it follows the call that raised the edge and does not
  // stick.
  add_or_raise_edge(context, "a", "row", "b", "main", 1.0, "observed", false);
  EXPECT_EQ(test::edges_of(context), (std::vector<Edge>{{"a", "row", "b", "main", 1.0, "observed", false}}));
  EXPECT_FALSE(context.edges[0].dead);
}

TEST_F(GraphModelTest, EdgesWithAnEmptyOrEqualEndAreNotCreated) {
  add_or_raise_edge(context, "", "r", "b", "main", 1.0, "", false);
  add_or_raise_edge(context, "a", "r", "", "main", 1.0, "", false);
  add_or_raise_edge(context, "a", "r", "a", "main", 1.0, "", false);
  EXPECT_TRUE(context.edges.empty());
  // The index must stay empty as well, or a later valid edge could be matched against an entry
  // that has no edge behind it.
  EXPECT_TRUE(context.edge_index.empty());

  // An empty fromItem is allowed, and it is part of the key.
  add_or_raise_edge(context, "a", "", "b", "main", 0.3, "x", false);
  add_or_raise_edge(context, "a", "r", "b", "main", 0.3, "y", false);
  EXPECT_EQ(context.edges.size(), 2u);
}

// Both limits are inclusive: 0.8 is already OK and 0.5 already WARN. NaN fails both comparisons
// and falls through to the lowest word.
TEST(ConfidenceWords, StatusAndConfidenceWordsOnTheirThresholds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::tuple<double, std::string, std::string>> cases{
      {1.0, "OK", "confirmed"}, {0.8, "OK", "confirmed"}, {0.79, "WARN", "likely"}, {0.5, "WARN", "likely"},
      {0.49, "", "possible"},   {0.0, "", "possible"},    {nan, "", "possible"}};
  for (const auto& [x, status, word] : cases) {
    EXPECT_EQ(status_word(x), status) << x;
    EXPECT_EQ(confidence_word("", x), word) << x;
  }
  EXPECT_EQ(confidence_word("abc", 0.9), "confirmed \u00b7 abc");
  EXPECT_EQ(confidence_word("abc", 0.5), "likely \u00b7 abc");
}

// A and C share index 7, so list order decides between them, and an index that no adapter has
// gives null.
TEST(AdapterLookup, FirstAdapterWithTheIndex) {
  std::vector<Adapter> adapters{test::make_adapter("A", 7), test::make_adapter("B", 9), test::make_adapter("C", 7)};
  ASSERT_NE(lookup_adapter_by_ifindex(adapters, 7), nullptr);
  EXPECT_EQ(lookup_adapter_by_ifindex(adapters, 7)->friendly_name, "A");
  EXPECT_EQ(lookup_adapter_by_ifindex(adapters, 9)->friendly_name, "B");
  EXPECT_EQ(lookup_adapter_by_ifindex(adapters, 0), nullptr);
}

}  // namespace
}  // namespace qv
