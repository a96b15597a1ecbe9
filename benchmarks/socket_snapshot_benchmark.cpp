// The socket stage's working cost on a busy host: three TCP snapshots of a
// few thousand rows merged into their union (most rows seen in every
// snapshot, some new, some changed state), and the listening rows taken out.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "facts/socket_snapshot_union.h"

namespace qv {
namespace {

std::vector<TcpSocketEntry> busy_snapshot(std::size_t rows, std::uint32_t round) {
  std::vector<TcpSocketEntry> out;
  out.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    TcpSocketEntry row;
    const bool listening = i % 50 == 0;
    row.local_address = i % 3 == 0 ? "2001:db8:10::23" : "192.168.1.23";
    row.remote_address = listening ? "0.0.0.0" : "203.0.113." + std::to_string(i % 250);
    row.local_port = static_cast<std::uint16_t>(40000 + i % 20000);
    row.remote_port = listening ? 0 : 443;
    row.pid = static_cast<std::uint32_t>(1000 + i % 120);
    // Every 20th connection changes state between snapshots.
    row.state = listening ? kTcpStateListen : (i % 20 == 0 ? 3 + round : kTcpStateEstablished);
    out.push_back(std::move(row));
  }
  return out;
}

void BM_ThreeSnapshotsUnionAndListeners(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const std::vector<std::vector<TcpSocketEntry>> snapshots = {busy_snapshot(rows, 0), busy_snapshot(rows, 1),
                                                              busy_snapshot(rows, 2)};
  for (auto _ : state) {
    TcpSnapshotUnion seen;
    for (const auto& snapshot : snapshots) add_tcp_snapshot(seen, snapshot);
    benchmark::DoNotOptimize(next_listening_tcp(seen.rows));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(3 * rows));
}
BENCHMARK(BM_ThreeSnapshotsUnionAndListeners)->Arg(500)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
