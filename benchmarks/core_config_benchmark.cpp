// Reading a proxy core's configuration and its controller's "/connections"
// reply at the largest sizes the collector accepts (4 MiB each): the
// settings walk over every line, and the streamed JSON read. The
// "PeakMemory" cases run once each and count the peak resident memory the
// reading adds (VmHWM after the kernel's peak is reset, freed heap given
// back first) in MiB and per byte of input: a reply or file that is all
// small pieces must cost about what is kept of it, not a string or a JSON
// value per piece.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "mihomo/controller_json.h"
#include "mihomo/core_config.h"
#include "tests/fake_win/fake_win.h"
#include "win/command_output.h"
#include "win/file_search.h"

namespace {

constexpr std::size_t kFourMiB = 4u * 1024 * 1024;

// A configuration of about 4 MiB: the usual top-level keys and a proxies
// block of many entries, each with a nested block.
std::string large_config() {
  std::string text = "mixed-port: 7890\nexternal-controller: 127.0.0.1:9090\nsecret: \"s\"\n"
                     "find-process-mode: strict\ntun:\n  enable: true\n  stack: mixed\nproxies:\n";
  for (int i = 0; text.size() < kFourMiB - 200; ++i) {
    text += "  - name: \"node-" + std::to_string(i) + "\"\n    type: vmess\n    server: 203.0.113." +
            std::to_string(i % 250) + "\n    port: 443\n    ws-opts:\n      path: /ray\n      headers:\n"
            "        Host: cdn.example.org\n";
  }
  text += "rules:\n  - MATCH,DIRECT\n";
  return text;
}

std::string large_reply() {
  std::string text = R"({"downloadTotal":1,"uploadTotal":1,"connections":[)";
  for (int i = 0; text.size() < kFourMiB - 1000; ++i) {
    if (i) text += ",";
    text += R"({"id":")" + std::to_string(i) +
            R"(","metadata":{"network":"tcp","type":"TUN","host":"www.example.org","processPath":)"
            R"("C:\\Program Files\\App\\app.exe","process":"app.exe"},"chains":["Proxy","node-1"],)"
            R"("rule":"DOMAIN-SUFFIX","rulePayload":"example.org","upload":1,"download":2})";
  }
  return text + "]}";
}

// A reply of 4 MiB whose list holds the one entry over and over.
std::string reply_of(const std::string& entry) {
  std::string text = R"({"connections":[)";
  while (text.size() + entry.size() + 3 <= kFourMiB) text += entry + ",";
  text.back() = ']';
  return text + "}";
}

// The file of 4 MiB: the head, then the one line over and over.
std::string file_of(const std::string& head, const std::string& line) {
  std::string text = head;
  while (text.size() < kFourMiB) text += line;
  text.resize(kFourMiB);
  return text;
}

long status_kb(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

// Runs work once and records the peak resident memory it added.
template <typename Work>
void measure_peak(benchmark::State& state, std::size_t input_bytes, Work work) {
  for (auto _ : state) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
    const long before = status_kb("VmRSS:");
    work();
    const long peak = status_kb("VmHWM:");
    if (before < 0 || peak < 0) state.SkipWithError("no /proc/self/status");
    state.counters["peak_MiB"] = static_cast<double>(peak - before) / 1024.0;
    state.counters["peak_per_input_byte"] =
        static_cast<double>(peak - before) * 1024.0 / static_cast<double>(input_bytes);
  }
}

void BM_ReadCoreSettings4MiB(benchmark::State& state) {
  const std::string text = large_config();
  for (auto _ : state) benchmark::DoNotOptimize(qv::read_core_settings("mihomo.exe -d C:\\core", text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadCoreSettings4MiB)->Unit(benchmark::kMillisecond);

void BM_ConnectionsFromReply4MiB(benchmark::State& state) {
  const std::string reply = large_reply();
  for (auto _ : state) benchmark::DoNotOptimize(qv::connections_from_reply(reply));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_ConnectionsFromReply4MiB)->Unit(benchmark::kMillisecond);

// "/connections" replies of 4 MiB: entries that name nothing the graph
// reads, the smallest entries that do, and full entries.
void BM_ConnectionsPeakMemory(benchmark::State& state, const std::string& reply) {
  measure_peak(state, reply.size(), [&reply] {
    const qv::ControllerConnections connections = qv::connections_from_reply(reply);
    benchmark::DoNotOptimize(connections.entries.data());
  });
}
BENCHMARK_CAPTURE(BM_ConnectionsPeakMemory, empty_objects, reply_of("{}"))->Iterations(1);
BENCHMARK_CAPTURE(BM_ConnectionsPeakMemory, empty_arrays, reply_of("[]"))->Iterations(1);
BENCHMARK_CAPTURE(BM_ConnectionsPeakMemory, zeros, reply_of("0"))->Iterations(1);
BENCHMARK_CAPTURE(BM_ConnectionsPeakMemory, one_letter_rules, reply_of(R"({"rule":"x"})"))->Iterations(1);
BENCHMARK_CAPTURE(BM_ConnectionsPeakMemory, short_entries,
                  reply_of(R"({"metadata":{"process":"a"},"rule":"b","chains":["c"]})"))
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ConnectionsPeakMemory, full_entries, large_reply())->Iterations(1);

// A configuration file of 4 MiB read as the collector reads it (the file,
// its text, the settings).
void BM_ConfigFilePeakMemory(benchmark::State& state, const std::string& file) {
  qv::fake::reset();
  const std::string path = "C:\\core\\config.yaml";
  qv::fake::state().files[path] = file;
  measure_peak(state, file.size(), [&path, &state] {
    std::optional<std::string> bytes = qv::read_regular_file(path, kFourMiB);
    if (!bytes) return state.SkipWithError("the file is not read");
    const std::string text = qv::decode_command_output_unrepaired(std::move(*bytes));
    benchmark::DoNotOptimize(qv::read_core_settings("mihomo.exe -d C:\\core", text));
  });
  qv::fake::reset();
}
BENCHMARK_CAPTURE(BM_ConfigFilePeakMemory, line_feeds, file_of("", "\n"))->Iterations(1);
BENCHMARK_CAPTURE(BM_ConfigFilePeakMemory, carriage_returns, file_of("", "\r"))->Iterations(1);
BENCHMARK_CAPTURE(BM_ConfigFilePeakMemory, invalid_utf8, file_of("", "\xFF"))->Iterations(1);
BENCHMARK_CAPTURE(BM_ConfigFilePeakMemory, item_lines, file_of("proxies:\n", "  - n\n"))->Iterations(1);
BENCHMARK_CAPTURE(BM_ConfigFilePeakMemory, short_proxies,
                  file_of("proxies:\n", "  - name: a\n    server: 127.0.0.1\n    port: 1\n"))
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ConfigFilePeakMemory, utf16_ideographs, file_of("\xFF\xFE", "\x2D\x4E"))->Iterations(1);
BENCHMARK_CAPTURE(BM_ConfigFilePeakMemory, utf16_line_feeds, file_of("\xFF\xFE", std::string("\n\0", 2)))
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ConfigFilePeakMemory, large_config, large_config())->Iterations(1);

}  // namespace
