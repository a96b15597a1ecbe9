// The whole path from Facts to the page on a busy host: build_topology, the
// report page and the console summary, for the synthetic host of 5,000 TCP
// rows and for the same host twice as busy (10,000 rows). Each step is also
// measured alone. After the runs the program prints the medians of the
// whole path and their ratio against the goals: under 50 ms for 5,000 rows,
// and the doubled host under 2.2 times that.
//
//   build/native/benchmarks/facts_to_page_benchmark [--write-outputs=DIR] [benchmark flags]
//
// --write-outputs=DIR writes each host's page and summary into DIR
// (page-5000.html, summary-5000.txt, ...) and runs no benchmark: two
// builds' outputs compared byte for byte show that a change kept them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "benchmarks/median_reporter.h"
#include "benchmarks/synthetic_host.h"
#include "driver/console_summary.h"
#include "graph/build_topology.h"
#include "graph/prewarm.h"
#include "report/render_report.h"

namespace qv {
namespace {

constexpr std::size_t kRowsPerScale = 5000;

const Facts& host(std::size_t scale) {
  static std::map<std::size_t, std::unique_ptr<Facts>> hosts;
  auto& slot = hosts[scale];
  if (!slot) slot = std::make_unique<Facts>(bench::synthetic_host(scale));
  return *slot;
}

// The context as main hands it over after the prewarm: every target the
// prewarm pings and every resolver it asks is cached, so the graph and the
// page send nothing to the network (the fake answers the echoes; DNS would
// be real).
void prewarm(GraphContext& context) {
  context.wlan_text =
      "\r\nThere is 1 interface on the system:\r\n\r\n    Name                   : Wi-Fi\r\n"
      "    Description            : Intel(R) Wi-Fi 6E AX211 160MHz\r\n    State                  : connected\r\n"
      "    SSID                   : Campus-5G\r\n    Radio type             : 802.11ax\r\n"
      "    Receive rate (Mbps)    : 1201\r\n    Transmit rate (Mbps)   : 1201\r\n    Signal                 : 88%\r\n";
  std::int64_t rtt = 2;
  for (const std::string& target : ping_prewarm_targets(context)) context.ping_cache[target] = PingCacheEntry{rtt++, true};
  for (const std::string& resolver : dns_prewarm_resolvers(context))
    context.dns_cache.insert_or_assign(resolver, DnsProbeResult{"110.242.68.66", 9, true});
  for (const Adapter& adapter : context.facts.adapters)
    for (const std::string& server : adapter.dns_servers)
      if (context.dns_cache.find(server) == context.dns_cache.end())
        context.dns_cache.insert_or_assign(server, DnsProbeResult{"110.242.68.66", 9, true});
}

struct PathOutput {
  std::string page;
  std::string summary;
  std::size_t nodes = 0;
};

PathOutput facts_to_page(const Facts& facts) {
  GraphContext context(facts);
  prewarm(context);
  auto [document, level] = build_topology(context);
  PathOutput out;
  out.nodes = document.nodes.size();
  out.page = render_html_report(facts, document, level, context);
  print_console_summary(facts, out.summary);
  return out;
}

void count(benchmark::State& state, const Facts& facts) {
  state.counters["sockets"] = static_cast<double>(facts.tcp_connections.size());
  std::size_t entries = 0;
  for (const CoreInfo& core : facts.core_infos) entries += core.connections.size();
  state.counters["connections"] = static_cast<double>(entries);
}

void BM_FactsToPage(benchmark::State& state) {
  const Facts& facts = host(static_cast<std::size_t>(state.range(0)));
  bench::install_synthetic_host_system(facts);
  std::size_t bytes = 0, nodes = 0;
  for (auto _ : state) {
    PathOutput out = facts_to_page(facts);
    bytes = out.page.size() + out.summary.size();
    nodes = out.nodes;
    benchmark::DoNotOptimize(out);
  }
  count(state, facts);
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_BuildTopology(benchmark::State& state) {
  const Facts& facts = host(static_cast<std::size_t>(state.range(0)));
  bench::install_synthetic_host_system(facts);
  for (auto _ : state) {
    GraphContext context(facts);
    prewarm(context);
    auto result = build_topology(context);
    benchmark::DoNotOptimize(result);
  }
  count(state, facts);
}

void BM_RenderPage(benchmark::State& state) {
  const Facts& facts = host(static_cast<std::size_t>(state.range(0)));
  bench::install_synthetic_host_system(facts);
  GraphContext context(facts);
  prewarm(context);
  const auto [document, level] = build_topology(context);
  for (auto _ : state) {
    std::string page = render_html_report(facts, document, level, context);
    benchmark::DoNotOptimize(page);
  }
  count(state, facts);
}

void BM_ConsoleSummary(benchmark::State& state) {
  const Facts& facts = host(static_cast<std::size_t>(state.range(0)));
  bench::install_synthetic_host_system(facts);
  for (auto _ : state) {
    std::string summary;
    print_console_summary(facts, summary);
    benchmark::DoNotOptimize(summary);
  }
  count(state, facts);
}

// Medians of seven repetitions: one slow repetition on a shared machine does
// not move the figure.
#define QV_HOSTS(bm) BENCHMARK(bm)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)
QV_HOSTS(BM_FactsToPage);
QV_HOSTS(BM_BuildTopology);
QV_HOSTS(BM_RenderPage);
QV_HOSTS(BM_ConsoleSummary);

// The medians of the whole path on both hosts against the goals.
void print_goals(const bench::MedianReporter& reporter) {
  const auto one = reporter.median("BM_FactsToPage/1");
  const auto two = reporter.median("BM_FactsToPage/2");
  if (!one || !two) return;
  const double ratio = two->real / one->real;
  std::printf("\nFacts to page (build_topology + report page + console summary), medians:\n");
  std::printf("  %5zu TCP rows: %8.2f ms real  %8.2f ms CPU   goal < 50 ms: %s\n", kRowsPerScale, one->real, one->cpu,
              one->real < 50 ? "met" : "NOT met");
  std::printf("  %5zu TCP rows: %8.2f ms real  %8.2f ms CPU\n", 2 * kRowsPerScale, two->real, two->cpu);
  std::printf("  ratio %.2f (CPU %.2f)   goal < 2.2: %s\n", ratio, two->cpu / one->cpu, ratio < 2.2 ? "met" : "NOT met");
}

int write_outputs(const std::string& folder) {
  for (std::size_t scale : {1, 2}) {
    const Facts& facts = host(scale);
    bench::install_synthetic_host_system(facts);
    const PathOutput out = facts_to_page(facts);
    const std::string rows = std::to_string(scale * kRowsPerScale);
    for (const auto& [name, text] : {std::pair{"page-" + rows + ".html", &out.page},
                                     std::pair{"summary-" + rows + ".txt", &out.summary}}) {
      std::ofstream file(folder + "/" + name, std::ios::binary);
      file << *text;
      if (!file) {
        std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
        return 1;
      }
    }
    std::printf("%s rows: %zu nodes, page %zu bytes, summary %zu bytes\n", rows.c_str(), out.nodes, out.page.size(),
                out.summary.size());
  }
  return 0;
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  constexpr std::string_view kWriteOutputs = "--write-outputs=";
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, kWriteOutputs.size()) == kWriteOutputs)
      return qv::write_outputs(std::string(arg.substr(kWriteOutputs.size())));
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  qv::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  qv::print_goals(reporter);
  benchmark::Shutdown();
  return 0;
}
