/*
 * Checks how flow contexts merged into one graph node end up as a single "entry" row whose detail
 * lists the flows. Each test adds its node first, calls merge_flow_contexts, then reads the row
 * back through the fixture's views. Flows accumulate in the context from call to call, so the row
 * is rebuilt after each merge and the order of merges within a test matters.
 */
#include "graph/flow_merge.h"

#include <gtest/gtest.h>

#include "graph_fixture.h"

namespace qv {
namespace {

using test::Row;

struct FlowMergeTest : ::testing::Test {
  Facts facts;
  GraphContext context{facts};
  void SetUp() override { add_node(context, "proc-9-l1", "core", "", "core", "OK", {}, false); }
  // Dereferences the lookup without a null check, so a merge must have created the row before this
  // is called.
  const NodeItem& entry() { return *test::find_row(context, "proc-9-l1", "entry"); }
};

// The value falls back from label to rule to a count, and the rule moves into the meta only when a
// label already fills the value.
TEST_F(FlowMergeTest, ValueAndMetaOfOneFlow) {
  // (label, rule, evidence) -> (entry value, ctx value, ctx meta)
  const std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>> cases{
      {"L", "R", "E", "L", "L", "rule R \u00b7 E"},
      {"L", "", "E", "L", "L", "E"},
      {"", "R", "E", "R", "R", "E"},
      {"L", "R", "", "L", "L", "rule R"},
      {"", "", "", "1 context", "runtime capture", ""},
      {"", "", "E", "1 context", "runtime capture", "E"}};
  for (const auto& [label, rule, evidence, value, ctx_value, ctx_meta] : cases) {
    // A fresh context per case keeps the count at "1 context".
    GraphContext c(facts);
    add_node(c, "n", "", "", "core", "", {}, false);
    merge_flow_contexts(c, "n", "proc", {.label = label, .rule = rule, .evidence = evidence, .confidence = 0.6});
    const NodeItem* row = test::find_row(c, "n", "entry");
    ASSERT_TRUE(row && row->detail);
    EXPECT_EQ(test::row_of(*row),
              (Row{"entry", "entry", value, "WARN", "click to inspect merged logical flow contexts", "prop"}));
    EXPECT_EQ(test::rows_of(row->detail->items),
              (std::vector<Row>{{"ctx-1", "flow 1", ctx_value, "WARN", ctx_meta, "prop"}}));
    EXPECT_TRUE(c.process_flows.contains("n"));
    EXPECT_FALSE(c.tun_flows.contains("n"));
  }
}

TEST_F(FlowMergeTest, ThirteenFlowsAreCappedAtTwelveRows) {
  for (int i = 1; i <= 13; ++i)
    merge_flow_contexts(context, "proc-9-l1", "proc", {.label = "flow" + std::to_string(i), .confidence = 0.3});
  merge_flow_contexts(context, "proc-9-l1", "proc",
                      {.label = "flow1", .confidence = 0.99});  // same key: the first confidence stays
  EXPECT_EQ(entry().v, "13 flow contexts");
  // Had the repeated flow1 stored 0.99, this would be OK; 0.3 stays under the 0.5 needed for WARN.
  EXPECT_EQ(entry().status, "");
  const auto rows = test::rows_of(entry().detail->items);
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[11], (Row{"ctx-12", "flow 12", "flow12", "", "", "prop"}));
  EXPECT_EQ(rows[12], (Row{"ctx-more", "more", "1 additional contexts", "",
                           "kept in runtime evidence; compact visual cap", "prop"}));
  EXPECT_EQ(find_node(context, "proc-9-l1")->items.size(), 1u);  // one entry row, rebuilt in place
}

// The weaker flow comes last, so OK shows that the highest confidence decides: 0.5 alone would
// give WARN.
TEST_F(FlowMergeTest, BestConfidenceIsTheLastOfEquals) {
  merge_flow_contexts(context, "proc-9-l1", "proc", {.label = "a", .confidence = 0.9});
  merge_flow_contexts(context, "proc-9-l1", "proc", {.label = "b", .confidence = 0.5});
  EXPECT_EQ(entry().status, "OK");
  EXPECT_EQ(entry().detail->status, "OK");
}

TEST_F(FlowMergeTest, UnknownOrEmptyNodeChangesNothing) {
  merge_flow_contexts(context, "", "proc", {.label = "a", .confidence = 0.9});
  merge_flow_contexts(context, "ghost", "tun", {.label = "a", .confidence = 0.9});
  EXPECT_TRUE(context.process_flows.empty());
  EXPECT_TRUE(context.tun_flows.empty());
  // The unknown id "ghost" must not create a node either.
  EXPECT_EQ(context.nodes.size(), 1u);
}

}  // namespace
}  // namespace qv
