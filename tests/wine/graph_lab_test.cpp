// The first building step of the graph under Wine inside a lab scenario:
// the collector, main's prewarm and build_topology, run once per process,
// and the drawn paths checked against what the scenario built. The lab
// script picks the scenario's suite with --gtest_filter (LanGraph.* or
// TunGraph.*); the values come from the scenario's LAB_* variables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "facts/facts.h"
#include "graph/build_topology.h"
#include "graph/graph_types.h"
#include "graph/prewarm.h"
#include "util/text_functions.h"
#include "win/command_runner.h"

namespace qv {
namespace {

std::string lab(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

struct Run {
  Facts facts;
  GraphDocument document;
};

// As main builds it: the limits, the wireless text, both prewarms, then the
// graph.
const Run& run() {
  static const Run* built = [] {
    auto* r = new Run{collect_facts(), {}};
    GraphContext context(r->facts);
    context.limits = GraphLimits{10, 90, 3};
    context.wlan_text = run_netsh("wlan", "show", "interfaces");
    prewarm_ping_cache(context);
    prewarm_dns_cache(context);
    r->document = build_topology(context).first;
    return r;
  }();
  return *built;
}

const GraphNode* node(const std::string& id) {
  for (const GraphNode& n : run().document.nodes)
    if (n.id == id) return &n;
  return nullptr;
}

const GraphNode* node_labelled(const std::string& kind, const std::string& label) {
  for (const GraphNode& n : run().document.nodes)
    if (n.kind == kind && n.label == label) return &n;
  return nullptr;
}

const GraphEdge* edge(const std::string& from, const std::string& from_item, const std::string& to) {
  for (const GraphEdge& e : run().document.edges)
    if (e.from == from && e.fromItem == from_item && e.to == to) return &e;
  return nullptr;
}

const NodeItem* row(const GraphNode& n, const std::string& id) {
  for (const NodeItem& item : n.items)
    if (item.id == id) return &item;
  return nullptr;
}

std::string describe_edges() {
  std::string out;
  for (const GraphEdge& e : run().document.edges) out += "\n  " + e.from + "/" + e.fromItem + " -> " + e.to;
  return out;
}

TEST(LanGraph, AppReachesTheInternetThroughTheNicAndItsGateway) {
  ASSERT_EQ(lab("LAB_SCENARIO"), "lan");
  const GraphNode* app = node("app");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->kind, "source");
  const NodeItem* def = row(*app, "default");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->k, "default");
  EXPECT_EQ(def->v, lab("LAB_INTERFACE"));
  EXPECT_EQ(def->status, "OK");

  const GraphNode* nic = node_labelled("nic", lab("LAB_INTERFACE"));
  ASSERT_NE(nic, nullptr) << describe_edges();
  const GraphEdge* to_nic = edge("app", "default", nic->id);
  ASSERT_NE(to_nic, nullptr) << describe_edges();
  EXPECT_EQ(to_nic->kind, "main");
  EXPECT_EQ(to_nic->confidence, 1.0);
  EXPECT_EQ(to_nic->evidence, "OS selected default route");

  const std::string if_index = nic->id.substr(4);
  const std::string gateway_slug = slug_identifier(lab("LAB_GATEWAY"));
  const std::string gw_id = "gw-" + if_index + "-ipv4-" + gateway_slug;
  const std::string isp_id = "isp-" + if_index + "-ipv4-" + gateway_slug;
  const GraphNode* gw = node(gw_id);
  ASSERT_NE(gw, nullptr) << describe_edges();
  EXPECT_EQ(gw->kind, "gw");
  EXPECT_EQ(gw->status, "OK") << "the lab's gateway answers its echo";
  const GraphEdge* to_gw = edge(nic->id, "gateway-ipv4-" + gateway_slug, gw_id);
  ASSERT_NE(to_gw, nullptr) << describe_edges();
  EXPECT_EQ(to_gw->kind, "main");
  EXPECT_FALSE(to_gw->bad);

  const GraphNode* isp = node(isp_id);
  ASSERT_NE(isp, nullptr) << describe_edges();
  EXPECT_EQ(isp->kind, "isp");
  EXPECT_EQ(isp->label, "Internet / ISP");
  EXPECT_EQ(isp->status, "OK") << "the simulated public resolver answers its echo";
  const GraphEdge* to_isp = edge(gw_id, "internet", isp_id);
  ASSERT_NE(to_isp, nullptr) << describe_edges();
  EXPECT_EQ(to_isp->kind, "main");
}

TEST(LanGraph, NoConfiguredProxyAndNoTunnelIsDrawn) {
  // No proxy is configured and no tunnel exists in the lab.
  for (const GraphNode& n : run().document.nodes) {
    EXPECT_NE(n.kind, "tun") << n.id;
    EXPECT_NE(n.id.rfind("cfgproxy-", 0), 0u) << n.id;
  }
  for (const NodeItem& item : node("app")->items) EXPECT_NE(item.id.rfind("policy-", 0), 0u) << item.id;
}

TEST(TunGraph, AppReachesTheTunNode) {
  ASSERT_EQ(lab("LAB_SCENARIO"), "tun");
  const GraphNode* app = node("app");
  ASSERT_NE(app, nullptr);
  const NodeItem* def = row(*app, "default");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->v, lab("LAB_TUN_INTERFACE"));
  EXPECT_EQ(def->role, "out");
  // The default route leads the rows on a tunnel egress.
  EXPECT_EQ(app->items.front().id, "default");

  const GraphNode* tun = node_labelled("tun", lab("LAB_TUN_INTERFACE"));
  ASSERT_NE(tun, nullptr) << describe_edges();
  EXPECT_EQ(tun->layer, 1u);
  EXPECT_TRUE(tun->sel);
  const GraphEdge* to_tun = edge("app", "default", tun->id);
  ASSERT_NE(to_tun, nullptr) << describe_edges();
  EXPECT_EQ(to_tun->kind, "main");
  EXPECT_EQ(to_tun->confidence, 1.0);
  const NodeItem* ipv4 = row(*tun, "ipv4");
  ASSERT_NE(ipv4, nullptr);
  EXPECT_EQ(ipv4->v, lab("LAB_TUN_ADDRESS") + "/" + lab("LAB_TUN_PREFIX_LENGTH"));
  // No proxy core runs in the lab: its owner cannot be named.
  const NodeItem* owner = row(*tun, "owner");
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->v, "owner not exposed");
  // The LAN adapter is no selected route here.
  const GraphNode* nic = node_labelled("nic", lab("LAB_INTERFACE"));
  if (nic) {
    EXPECT_FALSE(edge("app", "default", nic->id));
  }
}

}  // namespace
}  // namespace qv
