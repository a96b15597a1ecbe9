// Loading a large described host: 10,000 TCP rows (listeners, connections
// seen in some snapshots only, both families), 2,000 UDP rows and 500
// processes, from the file's text to the fake's filled state.
#include <benchmark/benchmark.h>

#include <string>

#include "tests/fake_win/fake_win.h"
#include "tests/host_file/host_file.h"

namespace qv {
namespace {

// Builds the JSON by hand, with a comma before each element except the first. Socket rows take
// their pid modulo 500, so each one names a process from the first list, 1000 to 1499.
std::string large_host_text() {
  std::string text = "{\"processes\": [";
  for (int p = 0; p < 500; ++p) {
    if (p) text += ",";
    // Four backslashes here leave two in the text, which JSON reads as one.
    text += "{\"pid\": " + std::to_string(1000 + p) + ", \"image_path\": \"C:\\\\Program Files\\\\Vendor\\\\app" +
            std::to_string(p) + ".exe\", \"command_line\": \"app" + std::to_string(p) + ".exe --flag\"}";
  }
  text += "], \"tcp\": [";
  for (int i = 0; i < 10000; ++i) {
    if (i) text += ",";
    const std::string pid = std::to_string(1000 + i % 500);
    // Listener ports run from 10000 to 19990, below the connections' local ports, which start at
    // 20000.
    if (i % 10 == 0) {
      text += "{\"local_address\": \"127.0.0.1\", \"local_port\": " + std::to_string(10000 + i) + ", \"pid\": " + pid + "}";
    } else if (i % 10 == 1) {
      // The last address group stays within four digits, so it is a valid IPv6 group.
      text += "{\"local_address\": \"2001:db8::10\", \"local_port\": " + std::to_string(20000 + i % 40000) +
              ", \"remote_address\": \"2001:db8::" + std::to_string(i % 9000 + 1) +
              "\", \"remote_port\": 443, \"state\": \"established\", \"pid\": " + pid + "}";
    } else {
      text += "{\"local_address\": \"192.168.77.10\", \"local_port\": " + std::to_string(20000 + i % 40000) +
              ", \"remote_address\": \"203.0." + std::to_string(i % 250) + "." + std::to_string(i % 200 + 1) +
              "\", \"remote_port\": 443, \"state\": \"established\", \"pid\": " + pid +
              (i % 3 == 0 ? ", \"snapshots\": [2, 3]" : "") + "}";
    }
  }
  text += "], \"udp\": [";
  for (int u = 0; u < 2000; ++u) {
    if (u) text += ",";
    text += "{\"local_address\": \"0.0.0.0\", \"local_port\": " + std::to_string(30000 + u) +
            ", \"pid\": " + std::to_string(1000 + u % 500) + "}";
  }
  text += "]}";
  return text;
}

// The text is built once, outside the timed loop.
void BM_LoadLargeHost(benchmark::State& state) {
  const std::string text = large_host_text();
  for (auto _ : state) {
    // A fresh state per iteration keeps rows from piling up; its construction and destruction are
    // timed too.
    fake::WinState host;
    const auto fault = host_file::load_host_text(text, host);
    if (fault) state.SkipWithError(fault->c_str());
    benchmark::DoNotOptimize(host.tcp_snapshots);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadLargeHost)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
