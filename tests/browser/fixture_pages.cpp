// Writes the report pages that the browser test opens: a small graph whose
// layout the test checks, the same page without window.QV, and an empty
// graph. The pages come from the real renderer over a fixture host.
#include <fstream>
#include <iostream>
#include <string>

#include "report/render_report.h"
#include "tests/fake_win/fake_win.h"
#include "tests/fixtures/ipv4_egress_host.h"

namespace qv {
namespace {

NodeItem row(std::string id, std::string k, std::string v, std::string role, std::string status = "") {
  NodeItem it;
  it.id = std::move(id);
  it.k = std::move(k);
  it.v = std::move(v);
  it.role = std::move(role);
  it.status = std::move(status);
  return it;
}

GraphNode node(std::string id, std::string label, std::string kind, std::vector<NodeItem> items,
               std::string status = "") {
  GraphNode n;
  n.id = std::move(id);
  n.label = std::move(label);
  n.sub = "sub of " + n.id;
  n.kind = std::move(kind);
  n.status = std::move(status);
  n.items = std::move(items);
  return n;
}

GraphEdge edge(std::string from, std::string from_item, std::string to, std::string kind, double confidence) {
  return GraphEdge{std::move(from), std::move(from_item), std::move(to), std::move(kind), false, false, confidence,
                   "evidence of " + from_item};
}

// Six nodes over four columns: app -> tun -> nic -> gw on the main path, a
// policy edge app -> nic and an evidence sidecar (both only likely, so their
// confidence class differs from their kind), an edge from a node that is not
// in the document, and a node with a hostile label.
GraphDocument small_graph() {
  GraphDocument doc;
  doc.interception.level = "POSSIBLE";
  doc.interception.displayLevel = "POSSIBLE";
  NodeItem inventory = row("adapter-inventory", "adapters", "3 up", "prop");
  inventory.detail = ItemDetail{"Adapters", "inventory", "adapter", "WARN",
                                {row("a1", "Ethernet", "192.168.1.20", "prop", "OK"),
                                 row("a2", "<b>bold</b>", "<img src=x onerror=alert(2)>", "prop")}};
  NodeItem probe = row("ping", "ping", "192.168.1.1", "addr", "OK");
  probe.probe = true;
  probe.meta = "3 ms";
  GraphNode tun = node("tun", "Meta TUN", "tun",
                       {row("addr1", "IPv4", "198.18.0.1/30", "addr"), row("dns", "DNS", "198.18.0.2", "prop", "WARN")});
  tun.sel = true;
  GraphNode side = node("side", "interception evidence", "core", {row("sig", "signal", "fake-ip", "prop")});
  side.layoutLane = "evidence";
  doc.nodes = {
      node("app", "Applications", "source",
           {row("default", "IPv4", "default route", "out"), row("policy-1", "proxy", "127.0.0.1:7890", "out"),
            inventory}),
      tun,
      node("nic", "Ethernet", "nic", {probe}),
      node("gw", "192.168.1.1", "gw", {}, "FAIL"),
      side,
      node("evil", "<img src=x onerror=alert(1)>", "remote", {row("x", "<script>", "</script><i>v</i>", "prop")}),
  };
  doc.edges = {
      edge("app", "default", "tun", "main", 1.0),    edge("tun", "dns", "nic", "main", 0.6),
      edge("nic", "", "gw", "main", 1.0),            edge("side", "sig", "app", "evidence", 0.6),
      edge("app", "policy-1", "nic", "policy", 0.65), edge("ghost", "", "gw", "main", 1.0),
  };
  return doc;
}

// A hostile host name, a candidate name with markup.
Facts fixture_host() {
  Facts f = test::ipv4_egress_host({"Ethernet", 7, "192.168.1.20", "192.168.1.1"}, "<img src=x onerror=alert(3)>");
  PhysicalCandidate c;
  c.friendly_name = "Ethernet <b>2</b>";
  c.addresses = "192.168.1.20";
  c.gateway = "192.168.1.1";
  c.if_index = 7;
  c.total_metric = 35;
  f.physical_candidates_v4 = {c};
  return f;
}

bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << "\xEF\xBB\xBF" << text;
  return static_cast<bool>(out);
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  using namespace qv;
  if (argc != 2) {
    std::cerr << "usage: report_fixture_pages DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  fake::reset();
  fake::state().pings["192.168.1.1"] = PingResult{true, 3};
  const Facts facts = fixture_host();

  GraphContext context(facts);
  const std::string small = render_html_report(facts, small_graph(), "POSSIBLE", context);

  // The same page with the graph document's script element removed.
  std::string without = small;
  const std::size_t start = without.find("<script>window.QV = ");
  const std::size_t end = without.find("</script>\n", start);
  if (start == std::string::npos || end == std::string::npos) return 1;
  without.erase(start, end + 10 - start);

  GraphContext empty_context(facts);
  const std::string empty = render_html_report(facts, GraphDocument{}, "NONE", empty_context);

  const bool ok = write(dir + "/small.html", small) && write(dir + "/no-qv.html", without) &&
                  write(dir + "/empty.html", empty);
  return ok ? 0 : 1;
}
