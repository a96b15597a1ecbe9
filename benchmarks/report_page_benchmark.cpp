// The report page for a graph at its node limit: the JSON text and the whole
// page, each built in one pass into one growing text.
#include <benchmark/benchmark.h>

#include "report/graph_json.h"
#include "report/render_report.h"
#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

// Builds 90 nodes joined in a row by 89 edges. Each node has eight items, 720 in all, and the last
// one carries a detail with six more. The texts hold quotes, backslashes, angle brackets and a
// non-ASCII dot, so characters that JSON or HTML must escape turn up throughout.
GraphDocument full_document() {
  GraphDocument doc;
  doc.interception.signals = {"route-source mismatch", "fake-ip on egress", "proxy listener"};
  for (int n = 0; n < 90; ++n) {
    GraphNode node;
    node.id = "proc-" + std::to_string(1000 + n) + "-l1";
    node.label = "process-" + std::to_string(n) + ".exe";
    node.sub = "pid " + std::to_string(1000 + n) + " · C:\\Program Files\\Vendor\\App <x64>";
    node.kind = n % 3 == 0 ? "core" : "remote";
    node.status = "OK";
    node.processId = 1000 + n;
    node.layer = 1;
    for (int r = 0; r < 8; ++r) {
      NodeItem item;
      item.id = "sock-" + std::to_string(r);
      item.k = "tcp";
      item.v = "203.0.113." + std::to_string(r) + ":443";
      item.meta = "established · \"quoted\"";
      item.role = r == 0 ? "addr" : "out";
      if (r == 7) {
        ItemDetail detail{"sockets", "8 live", "socket", "", {}};
        // The copies are taken before the detail is attached, so they carry none themselves and
        // the nesting stops at one level.
        for (int d = 0; d < 6; ++d) detail.items.push_back(item);
        item.detail = detail;
      }
      node.items.push_back(item);
    }
    doc.nodes.push_back(node);
    if (n > 0) {
      // Node n - 1 is already in the list here, so its id can be read; node 0 has no predecessor
      // and gets no edge.
      doc.edges.push_back(GraphEdge{doc.nodes[n - 1].id, "sock-1", node.id, "main", false, false, 0.87,
                                    "observed socket 203.0.113.1:443"});
    }
  }
  return doc;
}

void BM_GraphJson(benchmark::State& state) {
  const GraphDocument doc = full_document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string json = graph_document_json(doc);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  // The document is const, so the size kept from the last pass stands for each pass.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_GraphJson);

void BM_RenderPage(benchmark::State& state) {
  fake::reset();
  Facts facts;
  facts.host_name = "BENCH-PC";
  facts.egress.best_route_v4 = BestRoute{"192.168.1.1", "192.168.1.20", 7, AddressFamily::IPv4};
  facts.egress.egress_if_index = 7;
  PhysicalCandidate carrier;
  carrier.friendly_name = "Ethernet";
  carrier.gateway = "192.168.1.1";
  carrier.if_index = 7;
  facts.physical_candidates_v4 = {carrier};
  GraphContext context(facts);
  // The key is the carrier's gateway and the next hop of the best route, so all three must stay
  // the same text.
  context.ping_cache["192.168.1.1"] = PingCacheEntry{2, true};
  const GraphDocument doc = full_document();
  for (auto _ : state) {
    const std::string page = render_html_report(facts, doc, "NONE", context);
    benchmark::DoNotOptimize(page.data());
  }
}
BENCHMARK(BM_RenderPage);

}  // namespace
}  // namespace qv
