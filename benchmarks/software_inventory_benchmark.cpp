// The inventory's configuration search, the part that reads files: tool
// folders full of configuration-like files that never name a proxy port
// (every file read and tested for every port), and one file at the size cap.
// The folders come from the fake of the Windows layer, so what is measured
// is the matching, not the disk.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "facts/software_inventory.h"
#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

constexpr const char* kAppData = "C:\\Users\\lab\\AppData\\Roaming";

// YAML-like lines that mention addresses and ports, none of them a loopback
// host with one of the searched ports.
std::string config_text(std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i)
    out += "  - {name: node-" + std::to_string(i) + ", server: 203.0.113." + std::to_string(i % 250) +
           ", port: 7890, local: 127.0.0.1:" + std::to_string(20000 + i % 9000) + "}\n";
  out.resize(bytes);
  return out;
}

void tool_folders(std::size_t folders, std::size_t files, std::size_t bytes) {
  fake::reset();
  auto& s = fake::state();
  s.env["APPDATA"] = kAppData;
  const std::string text = config_text(bytes);
  for (std::size_t f = 0; f < folders; ++f) {
    const std::string folder = std::string(kAppData) + "\\clash-profile-" + std::to_string(f);
    s.subdirectories[kAppData].push_back(folder);
    for (std::size_t i = 0; i < files; ++i) {
      const std::string path = folder + "\\profiles\\p" + std::to_string(i) + ".yaml";
      s.file_walks[folder].push_back(path);
      s.files[path] = text;
    }
  }
}

void BM_ToolFoldersWithoutAHit(benchmark::State& state) {
  const auto folders = static_cast<std::size_t>(state.range(0));
  const std::size_t files = 20, bytes = 16 * 1024;
  tool_folders(folders, files, bytes);
  const std::vector<std::uint16_t> ports = {7890, 7891, 10809};
  for (auto _ : state) benchmark::DoNotOptimize(search_config_files(ports));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(folders * files * bytes));
  fake::reset();
}
BENCHMARK(BM_ToolFoldersWithoutAHit)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_OneFileAtTheCap(benchmark::State& state) {
  tool_folders(1, 1, kConfigFileLimit);
  const std::vector<std::uint16_t> ports = {7890, 7891, 10809};
  for (auto _ : state) benchmark::DoNotOptimize(search_config_files(ports));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kConfigFileLimit));
  fake::reset();
}
BENCHMARK(BM_OneFileAtTheCap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
