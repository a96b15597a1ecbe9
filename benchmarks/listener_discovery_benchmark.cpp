// The "listener-discovery" stage on busy socket tables: from 10,000 to
// 320,000 TCP rows, one listener per 25 rows (on 127.0.0.1, 0.0.0.0, ::1
// and ::, three per process, some wildcard ports shared with another
// process's loopback listener), the rest established connections: clients
// of those listeners on loopback, the clients' own ends, connections to
// public peers and rows in TIME_WAIT. The two probes are answered at once
// (the fake of the probes), so what is measured is the stage's own cost
// without its probe waits. After the runs the program prints the median of
// each size and the ratio of every doubling against the goal (at most 2.2).
//
//   build/native/benchmarks/listener_discovery_benchmark [--write-outputs=DIR] [benchmark flags]
//
// --write-outputs=DIR writes the stage's four lists for every size into DIR
// (listeners-10000.txt, ...) and runs no benchmark: two builds' outputs
// compared byte for byte show that a change kept the results.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchmarks/median_reporter.h"
#include "facts/collector_stages.h"
#include "tests/fake_probe/fake_listener_probes.h"
#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

constexpr std::size_t kRowsPerListener = 25;
constexpr std::int64_t kSmallest = 10000;
constexpr std::int64_t kLargest = 320000;
constexpr double kDoublingGoal = 2.2;

constexpr std::uint32_t kFirstOwner = 5000;
constexpr std::uint32_t kFirstClient = 90000;
constexpr std::uint16_t kFirstListenerPort = 10000;

const char* const kListenAddresses[] = {"127.0.0.1", "0.0.0.0", "::1", "::"};
const char* const kOwnerNames[] = {"svc-host", "mihomo", "chrome", "proxy-helper", "node", "code", "python"};

std::string public_peer(std::size_t j) {
  return "203.0." + std::to_string(j / 250 % 250) + "." + std::to_string(j % 250 + 1);
}

struct Host {
  Facts facts;
  std::map<std::uint32_t, ProcessEntry> images;
};

Host busy_host(std::size_t rows) {
  Host host;
  Facts& facts = host.facts;
  const std::size_t listeners = rows / kRowsPerListener;
  facts.local_addresses_raw = {"localhost", "desk-7"};
  facts.local_addresses_normalized = {"192.168.1.23", "2001:db8:10::23"};
  facts.proxy.system_proxy_active = true;
  facts.proxy.proxy_server = "127.0.0.1:10000";
  facts.proxy.winhttp_text = "Current WinHTTP proxy settings:\n    Proxy Server(s) :  127.0.0.1:10004\n";

  std::vector<TcpSocketEntry> listening;
  for (std::size_t i = 0; i < listeners; ++i) {
    const auto pid = static_cast<std::uint32_t>(kFirstOwner + i / 3);
    const char* address = kListenAddresses[i % 4];
    // Every tenth wildcard listener shares its port with the loopback
    // listener before it, which another process owns.
    const bool shares = i % 10 == 1;
    const auto port = static_cast<std::uint16_t>(kFirstListenerPort + (shares ? i - 1 : i));
    listening.push_back(TcpSocketEntry{address, address[0] == ':' ? "::" : "0.0.0.0", kTcpStateListen,
                                       shares ? pid + 100000 : pid, port, 0});
  }
  for (const TcpSocketEntry& row : listening) {
    if (facts.processes_by_pid.count(row.pid)) continue;
    const std::string name = kOwnerNames[row.pid % 7];
    facts.processes_by_pid[row.pid] = ProcessEntry{name + ".exe", "", "", row.pid};
    host.images[row.pid] = ProcessEntry{name + ".exe", "C:\\Program Files\\" + name + "\\" + name + ".exe",
                                        "\"C:\\Program Files\\" + name + "\\" + name + ".exe\" --serve", row.pid};
  }

  facts.tcp_connections = listening;
  for (std::size_t j = 0; facts.tcp_connections.size() < rows; ++j) {
    const TcpSocketEntry& served = listening[j % listening.size()];
    const bool v6 = served.local_address[0] == ':';
    const std::string loopback = v6 ? "::1" : "127.0.0.1";
    const auto client_port = static_cast<std::uint16_t>(40000 + j % 20000);
    switch ((j / listening.size() + j) % 4) {  // every listener gets every kind
      case 0:  // the listener's accepted end of a local client
        facts.tcp_connections.push_back(TcpSocketEntry{loopback, loopback, kTcpStateEstablished, served.pid,
                                                       served.local_port, client_port});
        break;
      case 1:  // the client's own end
        facts.tcp_connections.push_back(TcpSocketEntry{loopback, loopback, kTcpStateEstablished,
                                                       static_cast<std::uint32_t>(kFirstClient + j % 300),
                                                       client_port, served.local_port});
        break;
      case 2:  // the owner's connection to a public peer
        facts.tcp_connections.push_back(TcpSocketEntry{"192.168.1.23", public_peer(j), kTcpStateEstablished,
                                                       served.pid, client_port, 443});
        break;
      default:  // a closed connection waiting out its time
        facts.tcp_connections.push_back(
            TcpSocketEntry{"192.168.1.23", public_peer(j), 11, 0, client_port, 443});
        break;
    }
  }
  facts.tcp_listeners = listening;
  return host;
}

const Host& host(std::size_t rows) {
  static std::map<std::size_t, std::unique_ptr<Host>> hosts;
  auto& slot = hosts[rows];
  if (!slot) slot = std::make_unique<Host>(busy_host(rows));
  return *slot;
}

// The stage over the host, with a SOCKS5 server and a CONNECT proxy among
// the probed listeners.
void discover(Facts& facts) {
  fake_probes::reset();
  fake_probes::state().socks5_answers[kFirstListenerPort] = true;
  fake_probes::state().connect_answers[kFirstListenerPort + 4] = "HTTP CONNECT / 407";
  collect_listener_discovery(facts);
}

void install_images(const Host& busy) {
  fake::reset();
  fake::state().process_images = busy.images;
}

void BM_ListenerDiscovery(benchmark::State& state) {
  const Host& busy = host(static_cast<std::size_t>(state.range(0)));
  install_images(busy);
  Facts facts = busy.facts;
  for (auto _ : state) {
    discover(facts);
    benchmark::DoNotOptimize(facts.listener_assessments.data());
  }
  state.counters["rows"] = static_cast<double>(facts.tcp_connections.size());
  state.counters["listeners"] = static_cast<double>(facts.tcp_listeners.size());
  state.counters["candidates"] = static_cast<double>(facts.candidate_listeners.size());
}
void doubling_sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t rows = kSmallest; rows <= kLargest; rows *= 2) b->Arg(rows);
}
BENCHMARK(BM_ListenerDiscovery)
    ->Apply(doubling_sizes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void print_goals(const bench::MedianReporter& reporter) {
  std::printf("\nListener discovery without probe waits, medians (one listener per %zu rows):\n", kRowsPerListener);
  std::optional<bench::MedianTimes> previous;
  for (std::int64_t rows = kSmallest; rows <= kLargest; rows *= 2) {
    const auto times = reporter.median("BM_ListenerDiscovery/" + std::to_string(rows));
    if (!times) {
      previous.reset();
      continue;
    }
    std::printf("  %7lld TCP rows: %9.2f ms real  %9.2f ms CPU", static_cast<long long>(rows), times->real,
                times->cpu);
    if (previous) {
      const double ratio = times->real / previous->real;
      std::printf("   doubling ratio %.2f (CPU %.2f)   goal <= %.1f: %s", ratio, times->cpu / previous->cpu,
                  kDoublingGoal, ratio <= kDoublingGoal ? "met" : "NOT met");
    }
    std::printf("\n");
    previous = times;
  }
}

void write_assessments(std::ofstream& out, const char* title, const std::vector<ListenerAssessment>& list) {
  out << title << " " << list.size() << "\n";
  for (const ListenerAssessment& a : list)
    out << a.endpoint << "\t" << a.host << "\t" << a.name << "\t" << a.level << "\t" << a.reasons << "\t"
        << a.live_local_clients << "\t" << a.remote_established << "\t" << a.score << "\t" << a.pid << "\t"
        << a.port << "\t" << a.common_app << "\t" << a.candidate << "\n";
}

void write_rollups(std::ofstream& out, const char* title, const std::vector<ProcessRollup>& list) {
  out << title << " " << list.size() << "\n";
  for (const ProcessRollup& r : list)
    out << r.name << "\t" << r.level << "\t" << r.evidence << "\t" << r.max_score << "\t" << r.listener_count
        << "\t" << r.candidate_count << "\t" << r.protocol_count << "\t" << r.max_live_local << "\t"
        << r.max_remote_established << "\t" << r.pid << "\t" << r.common_app << "\n";
}

int write_outputs(const std::string& folder) {
  for (std::int64_t rows = kSmallest; rows <= kLargest; rows *= 2) {
    const Host& busy = host(static_cast<std::size_t>(rows));
    install_images(busy);
    Facts facts = busy.facts;
    discover(facts);
    const std::string path = folder + "/listeners-" + std::to_string(rows) + ".txt";
    std::ofstream out(path, std::ios::binary);
    write_assessments(out, "listener_assessments", facts.listener_assessments);
    write_assessments(out, "candidate_listeners", facts.candidate_listeners);
    write_rollups(out, "process_rollups", facts.process_rollups);
    write_rollups(out, "candidate_processes", facts.candidate_processes);
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%lld rows: %zu assessments\n", static_cast<long long>(rows), facts.listener_assessments.size());
  }
  return 0;
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  constexpr std::string_view kWriteOutputs = "--write-outputs=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, kWriteOutputs.size()) == kWriteOutputs)
      return qv::write_outputs(std::string(arg.substr(kWriteOutputs.size())));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qv::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  qv::print_goals(reporter);
  benchmark::Shutdown();
  return 0;
}
