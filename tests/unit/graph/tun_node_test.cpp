/*
 * Checks how add_tun_adapter_node turns the adapter, assessment, core and egress records in a
 * Facts into one graph node with rows, and how later calls for the same interface and layer merge
 * into it. The fixture fills facts and a DNS cache, a test may then change facts, and the call
 * writes into the GraphContext, from which the node is read back by id. Facts must therefore be
 * changed before the call under test. The last test covers the address list helpers on their own,
 * without the fixture.
 */
#include "graph/tun_node.h"

#include <gtest/gtest.h>

#include "graph_fixture.h"

namespace qv {
namespace {

using test::Row;

CoreInfo make_core(std::string name, std::uint32_t pid, std::string stack, bool api_ok = true) {
  CoreInfo core;
  core.name = std::move(name);
  // Reads core.name because the parameter name has already been moved from.
  core.image_path = "C:\\Tools\\" + core.name + ".exe";
  core.pid = pid;
  core.tun_stack = std::move(stack);
  core.api_ok = api_ok;
  return core;
}

struct TunNodeTest : test::FakeWinTest {
  // Must stay declared before context, which is constructed from it. SetUp fills facts only after
  // that, so the tests rely on context seeing later changes.
  Facts facts;
  GraphContext context{facts};

  // A suspected tunnel on interface 25 with fake-IP addresses, the selected
  // IPv4 egress, and one mihomo core.
  void SetUp() override {
    test::FakeWinTest::SetUp();
    Adapter tun = test::make_adapter("Meta", 25);
    tun.description = "Mihomo Meta Tunnel";
    tun.ipv4_addresses = {{"198.18.0.1", 30}, {"0.0.0.0", 0}};
    // Of these three, only the fdfe address reaches the ipv6 row; the link-local and loopback ones
    // are left out.
    tun.ipv6_addresses = {{"fe80::e1f2", 64}, {"fdfe:dcba:9876::1", 126}, {"::1", 128}};
    tun.dns_servers = {"198.18.0.2", "fe80::53", "198.18.0.3"};
    facts.adapters = {tun};
    // Five signals go in, but the expected signals row joins just the first four, so "extra" must
    // not show up.
    facts.adapter_assessments_by_if_index[25] = test::make_assessment(
        25, "SuspectedTunnel", 0.75, {"fake-ip 198.18.0.1/30", "DNS 198.18.0.2", "no PnP device", "virtual", "extra"});
    facts.adapter_assessments_by_if_index[25].service = "wintun";
    facts.core_infos = {make_core("mihomo", 4100, "gvisor")};
    // The interface index 25 here is what makes the node for that adapter the selected one.
    facts.egress.best_route_v4 = BestRoute{"", "198.18.0.1", 25, AddressFamily::IPv4};
    facts.egress.egress_if_index = 25;

    // Entries are keyed by resolver address. This one yields the OK row with "1 ms"; the failed
    // one below, with -1 as its time, yields FAIL and "T/O".
    context.dns_cache.emplace("198.18.0.2", DnsProbeResult{"198.18.0.8", 1, true});
    context.dns_cache.emplace("198.18.0.3", DnsProbeResult{"", -1, false});
  }
};

// One full pass over a node with each kind of row present. The flow's confidence of 0.75 reads as
// "likely" with status WARN, and the suspected role independently turns the role and signals rows
// to WARN.
TEST_F(TunNodeTest, SuspectedTunnelWithFakeIpAddressesAndTwoResolvers) {
  const std::string id = add_tun_adapter_node(context, 25, 1,
                                              {.label = "OS selected default route",
                                               .evidence = "Find-NetRoute default egress + adapter assessment",
                                               .confidence = 0.75});
  EXPECT_EQ(id, "tun-25-l1");
  const GraphNode* node = find_node(context, id);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->label, "Meta");
  EXPECT_EQ(node->sub, "tunnel-like / ambiguous route adapter \u00b7 layer 1");
  EXPECT_EQ(node->kind, "tun");
  EXPECT_EQ(node->status, "WARN");
  EXPECT_TRUE(node->sel);
  EXPECT_EQ(node->ifIndex, 25u);
  EXPECT_EQ(node->layer, 1u);
  EXPECT_FALSE(node->processId);
  // Compares order as well as content; the indexes 7, 8 and 9 used below count on this order, with
  // the two DNS rows just before the entry row.
  EXPECT_EQ(test::rows_of(node->items),
            (std::vector<Row>{{"ipv4", "IPv4", "198.18.0.1/30", "WARN",
                               "likely \u00b7 Find-NetRoute default egress + adapter assessment", "addr"},
                              {"ipv6", "IPv6", "fdfe:dcba:9876::1/126", "", "", "prop"},
                              {"ifindex", "ifIndex", "25", "", "graph layer 1", "prop"},
                              {"role", "role", "SuspectedTunnel", "WARN", "confidence 0.75", "prop"},
                              {"service", "service", "wintun", "", "", "prop"},
                              {"signals", "signals", "fake-ip 198.18.0.1/30 | DNS 198.18.0.2 | no PnP device | virtual",
                               "WARN", "", "prop"},
                              {"stack", "stack", "gvisor", "", "", "prop"},
                              {"dns-0", "DNS", "198.18.0.2", "OK", "1 ms", "prop"},
                              {"dns-1", "DNS(\u5907)", "198.18.0.3", "FAIL", "T/O", "prop"},
                              {"entry", "entry", "OS selected default route", "WARN",
                               "click to inspect merged logical flow contexts", "prop"}}));

  const NodeItem& primary = node->items[7];
  EXPECT_TRUE(primary.probe);
  ASSERT_TRUE(primary.detail);
  EXPECT_EQ(primary.detail->label, "TUN DNS 198.18.0.2");
  EXPECT_EQ(primary.detail->sub, "resolver \u00b7 primary");
  EXPECT_EQ(primary.detail->kind, "dns");
  EXPECT_EQ(primary.detail->status, "OK");
  EXPECT_EQ(test::rows_of(primary.detail->items),
            (std::vector<Row>{{"resolve", "resolve", "www.baidu.com", "OK", "", "prop"},
                              {"answer", "answer", "198.18.0.8", "OK", "", "prop"},
                              {"time", "time", "1 ms", "OK", "", "prop"}}));
  // The first resolver is called primary and later ones are counted from 1, so row dns-1 is
  // "backup 1".
  const NodeItem& backup = node->items[8];
  ASSERT_TRUE(backup.detail);
  EXPECT_EQ(backup.detail->sub, "resolver \u00b7 backup 1");
  EXPECT_EQ(test::rows_of(backup.detail->items),
            (std::vector<Row>{{"resolve", "resolve", "www.baidu.com", "FAIL", "", "prop"},
                              {"answer", "answer", "", "FAIL", "", "prop"},
                              {"time", "time", "T/O", "FAIL", "", "prop"}}));

  // With a single flow the entry row shows that flow's own label, while its detail already lists
  // it as ctx-1. Later flows are appended to this list.
  const NodeItem& entry = node->items[9];
  ASSERT_TRUE(entry.detail);
  EXPECT_EQ(entry.detail->label, "Flow contexts");
  EXPECT_EQ(entry.detail->sub, "merged into one entity at this graph layer");
  EXPECT_EQ(entry.detail->kind, "flow");
  EXPECT_EQ(test::rows_of(entry.detail->items),
            (std::vector<Row>{{"ctx-1", "flow 1", "OS selected default route", "WARN",
                               "Find-NetRoute default egress + adapter assessment", "prop"}}));
  // The lookup key puts the layer before the interface index, the reverse of the order in the node
  // id.
  EXPECT_EQ(context.tun_nodes.find("1|25")->second, id);
  // The call creates the node without linking it to anything.
  EXPECT_TRUE(context.edges.empty());
}

// A second call for the same interface and layer returns the existing id and touches just the
// entry row; a different layer gets a node of its own.
TEST_F(TunNodeTest, RepeatCallMergesIntoEntryAndLayersAreDistinct) {
  const std::string id = add_tun_adapter_node(
      context, 25, 1, {.label = "OS selected default route", .evidence = "route evidence", .confidence = 0.75});
  // Taken before the further calls, so that the rows can be compared with their earlier state.
  const std::vector<Row> first_rows = test::rows_of(context, id);

  EXPECT_EQ(
      add_tun_adapter_node(
          context, 25, 1,
          {.label = "API-observed process capture", .evidence = "runtime API captured process", .confidence = 0.95}),
      id);
  // Same label and evidence as the first call, so no third context appears. Its lower confidence
  // of 0.1 changes nothing either: flow 1 stays at WARN.
  EXPECT_EQ(
      add_tun_adapter_node(context, 25, 1,
                           {.label = "OS selected default route", .evidence = "route evidence", .confidence = 0.1}),
      id);
  const GraphNode* node = find_node(context, id);
  EXPECT_EQ(node->status, "WARN");  // the first call's status stays
  const std::vector<Row> rows = test::rows_of(node->items);
  // Has to be an ASSERT: the std::equal below takes no end for its second range and would read
  // past it if first_rows were shorter.
  ASSERT_EQ(rows.size(), first_rows.size());
  EXPECT_TRUE(std::equal(rows.begin(), rows.end() - 1, first_rows.begin()));
  EXPECT_EQ(rows.back(),
            (Row{"entry", "entry", "2 flow contexts", "OK", "click to inspect merged logical flow contexts", "prop"}));
  EXPECT_EQ(test::rows_of(node->items.back().detail->items),
            (std::vector<Row>{
                {"ctx-1", "flow 1", "OS selected default route", "WARN", "route evidence", "prop"},
                {"ctx-2", "flow 2", "API-observed process capture", "OK", "runtime API captured process", "prop"}}));
  // The entry's detail follows the strongest flow, here 0.95, although the node itself keeps WARN.
  EXPECT_EQ(node->items.back().detail->status, "OK");

  const std::string deeper =
      add_tun_adapter_node(context, 25, 2, {.label = "process socket", .evidence = "e", .confidence = 0.58});
  EXPECT_EQ(deeper, "tun-25-l2");
  EXPECT_EQ(find_node(context, deeper)->layer, 2u);
  EXPECT_EQ(test::find_row(context, deeper, "ifindex")->meta, "graph layer 2");
  EXPECT_EQ(test::find_row(context, deeper, "entry")->v, "process socket");
  EXPECT_EQ(context.nodes.size(), 2u);
}

// Without an adapter record the label falls back to the interface index, and the address reads
// "--". The layer -3 is raised to 0 in the id, the sub text and the ifindex row alike. Confidence
// 0.45 gives "possible" with an empty status, and since no evidence is passed, no separator
// follows that word.
TEST_F(TunNodeTest, InterfaceWithoutAdapterStillGetsANode) {
  facts.core_infos.clear();
  const std::string id = add_tun_adapter_node(context, 40, -3, {.label = "no active socket", .confidence = 0.45});
  EXPECT_EQ(id, "tun-40-l0");
  const GraphNode* node = find_node(context, id);
  EXPECT_EQ(node->label, "Tunnel ifIndex 40");
  EXPECT_EQ(node->sub, "virtual/tunnel adapter \u00b7 layer 0");
  EXPECT_EQ(node->status, "");
  EXPECT_FALSE(node->sel);
  EXPECT_EQ(node->layer, 0u);
  EXPECT_EQ(test::rows_of(node->items), (std::vector<Row>{{"ipv4", "IPv4", "--", "", "possible", "addr"},
                                                          {"ifindex", "ifIndex", "40", "", "graph layer 0", "prop"},
                                                          {"entry", "entry", "no active socket", "",
                                                           "click to inspect merged logical flow contexts", "prop"}}));
}

// The role text decides here: "Tunnel" in place of "SuspectedTunnel" removes the ambiguous wording
// and clears WARN from the role and signals rows. A confidence of 1.0 is written as "1", without
// decimals.
TEST_F(TunNodeTest, TunnelRoleGivesThePlainSubAndNoWarning) {
  facts.adapter_assessments_by_if_index[25].role = "Tunnel";
  facts.adapter_assessments_by_if_index[25].confidence = 1.0;
  const std::string id = add_tun_adapter_node(context, 25, 1, {.label = "x", .evidence = "e", .confidence = 0.9});
  EXPECT_EQ(find_node(context, id)->sub, "virtual/tunnel adapter \u00b7 layer 1");
  EXPECT_EQ(test::row_of(*test::find_row(context, id, "role")),
            (Row{"role", "role", "Tunnel", "", "confidence 1", "prop"}));
  EXPECT_EQ(test::find_row(context, id, "signals")->status, "");
}

TEST_F(TunNodeTest, NothingIsSelectedWithoutAnIpv4BestRoute) {
  facts.egress.best_route_v4.reset();
  facts.egress.egress_if_index = 0;
  // Index 0 equals the cleared egress_if_index, so a bare comparison of the two would wrongly
  // select this adapter.
  Adapter no_ipv4 = test::make_adapter("IPv6 only tunnel", 0);
  facts.adapters.push_back(no_ipv4);
  EXPECT_FALSE(
      find_node(context, add_tun_adapter_node(context, 0, 1, {.label = "x", .evidence = "e", .confidence = 0.9}))->sel);
  // Interface 25 is selected under the fixture's facts, so this shows that removing the route
  // takes the selection away.
  EXPECT_FALSE(
      find_node(context, add_tun_adapter_node(context, 25, 1, {.label = "x", .evidence = "e", .confidence = 0.9}))
          ->sel);
}

TEST_F(TunNodeTest, StackRowFromTheCandidateCores) {
  // Equal stacks collapse to one plain value. Differing ones are joined in alphabetical order, so
  // system, gvisor, mixed becomes "gvisor | mixed | system", with WARN. An empty stack or no core
  // at all gives no row.
  const std::vector<std::pair<std::vector<CoreInfo>, std::optional<Row>>> cases{
      {{make_core("mihomo", 1, "gvisor"), make_core("mihomo", 2, "gvisor")},
       Row{"stack", "stack", "gvisor", "", "", "prop"}},
      {{make_core("mihomo", 1, "system"), make_core("mihomo", 2, "gvisor"), make_core("mihomo", 3, "mixed")},
       Row{"stack", "stack", "gvisor | mixed | system", "WARN", "multiple core candidates", "prop"}},
      {{make_core("mihomo", 1, "")}, std::nullopt},
      {{}, std::nullopt}};
  for (const auto& [cores, expected] : cases) {
    facts.core_infos = cores;
    // Each case needs a fresh context: in a shared one the second call would merge into the
    // existing tun-25-l1 node and keep its old stack row.
    GraphContext c(facts);
    // A new context starts without the fixture's resolver results, so they are copied over.
    c.dns_cache = context.dns_cache;
    const std::string id = add_tun_adapter_node(c, 25, 1, {.label = "x", .evidence = "e", .confidence = 0.9});
    const NodeItem* stack = test::find_row(c, id, "stack");
    // Stops on a mismatch, so that a row found below guarantees that expected holds a value to
    // dereference.
    ASSERT_EQ(stack != nullptr, expected.has_value()) << cores.size();
    if (stack) {
      EXPECT_EQ(test::row_of(*stack), *expected);
    }
  }
}

TEST(AdapterAddressLists, SkipUnspecifiedLoopbackAndLinkLocal) {
  Adapter a = test::make_adapter("A", 3);
  a.ipv4_addresses = {{"0.0.0.0", 0}, {"10.1.2.3", 8}, {"192.168.5.5", 24}};
  // Three entries drop out of the result: "::1", "::1a:2" and the lower-case fe80 one.
  a.ipv6_addresses = {{"::1", 128}, {"::1a:2", 64}, {"fe80::1", 64}, {"FE80::2", 64}, {"2001:db8::5", 64}};
  const std::vector<Adapter> adapters{a};
  EXPECT_EQ(adapter_ipv4_list_text(adapters, 3), "10.1.2.3/8, 192.168.5.5/24");
  // The tests are on the text as stored: an upper-case FE80 is kept.
  EXPECT_EQ(adapter_ipv6_list_text(adapters, 3), "FE80::2/64, 2001:db8::5/64");
  // An interface index that no adapter has gives empty text, not an error.
  EXPECT_EQ(adapter_ipv4_list_text(adapters, 4), "");
  EXPECT_EQ(adapter_ipv6_list_text(adapters, 4), "");
}

}  // namespace
}  // namespace qv
