// Proxy policy texts: a long WinHTTP bypass list as netsh prints it, and
// hostile texts of 1 MB and 2 MB in the shapes that make a backtracking
// parser restart at every character. Each case runs at two or more sizes so
// the growth of the time with the length of the text can be read off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "facts/proxy_references.h"

namespace qv {
namespace {

// netsh's WinHTTP text with one proxy and a bypass list of `entries`
// names, about 26 bytes each.
std::string winhttp_text_with_bypass_list(std::int64_t entries) {
  std::string text =
      "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Proxy Server(s) :  10.0.0.1:8080\r\n    Bypass List     :  ";
  for (std::int64_t i = 0; i < entries; ++i) {
    if (i != 0) text += ';';
    std::string number = std::to_string(i);
    number.insert(0, 5 - number.size(), '0');
    text += "*.svc" + number + ".intranet.lan";
  }
  text += "\r\n";
  return text;
}

void BM_WinHttpBypassList(benchmark::State& state) {
  const std::string text = winhttp_text_with_bypass_list(state.range(0));
  for (auto _ : state) {
    const auto endpoints = parse_proxy_endpoints(text, "WinHTTP");
    if (endpoints.size() != 1) state.SkipWithError("the proxy server was not found");
    benchmark::DoNotOptimize(endpoints);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_WinHttpBypassList)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// The unit repeated to `size` bytes.
std::string repeated(std::string_view unit, std::int64_t size) {
  std::string text;
  text.reserve(static_cast<std::size_t>(size) + unit.size());
  while (static_cast<std::int64_t>(text.size()) < size) text += unit;
  text.resize(static_cast<std::size_t>(size));
  return text;
}

void BM_HostileText(benchmark::State& state, std::string_view unit) {
  const std::string text = repeated(unit, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(parse_proxy_endpoints(text, "ENV:HTTP_PROXY"));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

constexpr std::int64_t kMegabyte = 1 << 20;
// The largest value an environment variable can hold.
constexpr std::int64_t kEnvironmentValue = 32767;

#define QV_HOSTILE(name, unit) \
  BENCHMARK_CAPTURE(BM_HostileText, name, unit)->Arg(kMegabyte)->Arg(2 * kMegabyte)->Unit(benchmark::kMillisecond)

BENCHMARK_CAPTURE(BM_HostileText, env_a_semicolon, "a;")
    ->Arg(kEnvironmentValue)
    ->Arg(2 * kEnvironmentValue)
    ->Unit(benchmark::kMillisecond);
QV_HOSTILE(a_semicolon, "a;");                      // one-letter entries
QV_HOSTILE(one_long_name, "a");                     // a host name that never reaches a ":"
QV_HOSTILE(name_colon, "a:");                       // a host and a ":" without a port
QV_HOSTILE(six_digit_ports, "a:123456");            // ports one digit too long
QV_HOSTILE(blanks, " ");                            // nothing but separators
QV_HOSTILE(at_signs, "@");                          // one bare entry that is all user information
QV_HOSTILE(bare_user_information, "u@");            // user information without a host
QV_HOSTILE(uri_schemes, "http://");                 // schemes without hosts
QV_HOSTILE(list_schemes, "http= ");                 // per-scheme entries without hosts
QV_HOSTILE(uri_entries_without_at, "http://u:1 ");  // every entry searched for an "@"
QV_HOSTILE(open_brackets, "[0:");                   // IPv6 literals that never close
QV_HOSTILE(same_endpoint, "127.0.0.1:7890;");       // one endpoint, repeated

// Distinct endpoints: every one is kept, so the list grows with the text.
void BM_DistinctEndpoints(benchmark::State& state) {
  std::string text;
  for (std::int64_t i = 0; static_cast<std::int64_t>(text.size()) < state.range(0); ++i)
    text += "h" + std::to_string(i) + ".lan:" + std::to_string(1 + i % 65535) + ";";
  std::size_t count = 0;
  for (auto _ : state) {
    const auto endpoints = parse_proxy_endpoints(text, "WinINET");
    count = endpoints.size();
    benchmark::DoNotOptimize(endpoints);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["endpoints"] = static_cast<double>(count);
}
BENCHMARK(BM_DistinctEndpoints)->Arg(kMegabyte)->Arg(2 * kMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
