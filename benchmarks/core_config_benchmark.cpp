// Reading a proxy core's configuration and its controller's "/connections"
// reply at the largest sizes the collector accepts (4 MiB each): the
// settings walk over every line, and the bounded JSON read.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mihomo/controller_json.h"
#include "mihomo/core_config.h"

namespace {

// A configuration of about 4 MiB: the usual top-level keys and a proxies
// block of many entries, each with a nested block.
std::string large_config() {
  std::string text = "mixed-port: 7890\nexternal-controller: 127.0.0.1:9090\nsecret: \"s\"\n"
                     "find-process-mode: strict\ntun:\n  enable: true\n  stack: mixed\nproxies:\n";
  for (int i = 0; text.size() < 4u * 1024 * 1024 - 200; ++i) {
    text += "  - name: \"node-" + std::to_string(i) + "\"\n    type: vmess\n    server: 203.0.113." +
            std::to_string(i % 250) + "\n    port: 443\n    ws-opts:\n      path: /ray\n      headers:\n"
            "        Host: cdn.example.org\n";
  }
  text += "rules:\n  - MATCH,DIRECT\n";
  return text;
}

std::string large_reply() {
  std::string text = R"({"downloadTotal":1,"uploadTotal":1,"connections":[)";
  for (int i = 0; text.size() < 4u * 1024 * 1024 - 1000; ++i) {
    if (i) text += ",";
    text += R"({"id":")" + std::to_string(i) +
            R"(","metadata":{"network":"tcp","type":"TUN","host":"www.example.org","processPath":)"
            R"("C:\\Program Files\\App\\app.exe","process":"app.exe"},"chains":["Proxy","node-1"],)"
            R"("rule":"DOMAIN-SUFFIX","rulePayload":"example.org","upload":1,"download":2})";
  }
  return text + "]}";
}

void BM_ReadCoreSettings4MiB(benchmark::State& state) {
  const std::vector<std::string> lines = qv::split_config_lines(large_config());
  for (auto _ : state) benchmark::DoNotOptimize(qv::read_core_settings("mihomo.exe -d C:\\core", lines));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4 * 1024 * 1024);
}
BENCHMARK(BM_ReadCoreSettings4MiB)->Unit(benchmark::kMillisecond);

void BM_ConnectionsFromReply4MiB(benchmark::State& state) {
  const std::string reply = large_reply();
  for (auto _ : state) benchmark::DoNotOptimize(qv::connections_from_reply(reply));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_ConnectionsFromReply4MiB)->Unit(benchmark::kMillisecond);

}  // namespace
