// The portal's replies as the campus stage reads them, up to the 4 MiB the
// HTTP client keeps: the user-information reply in its three shapes, padded
// or hostile (a comma-separated text of nothing but commas, a callback
// holding nothing but brackets), and a page title behind a long body. Each
// case runs at two sizes so the growth with the length can be read off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "facts/campus_user_info.h"
#include "probe/http_client.h"

namespace qv {
namespace {

void run_login(benchmark::State& state, const std::string& text, bool online) {
  for (auto _ : state) {
    const CampusLogin login = read_campus_login(text);
    if (login.online != online) state.SkipWithError("unexpected reading");
    benchmark::DoNotOptimize(login);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_JsonReplyWithPadding(benchmark::State& state) {
  std::string text = R"({"user_name":"u1","online_ip":"10.2.3.4","sum_bytes":123,"pad":")";
  text.append(static_cast<std::size_t>(state.range(0)), 'x');
  text += "\"}";
  run_login(state, text, true);
}

void BM_JsonpCallbackOfBrackets(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  run_login(state, "cb(" + std::string(n, '[') + std::string(n, ']') + ")", false);
}

void BM_CommasOnly(benchmark::State& state) {
  run_login(state, std::string(static_cast<std::size_t>(state.range(0)), ','), true);
}

void BM_TitleBehindALongBody(benchmark::State& state) {
  std::string body(static_cast<std::size_t>(state.range(0)), '<');
  body += "<title>Kep</title>";
  for (auto _ : state) {
    const std::string title = extract_html_title(body);
    if (title != "Kep") state.SkipWithError("title not found");
    benchmark::DoNotOptimize(title);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

BENCHMARK(BM_JsonReplyWithPadding)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonpCallbackOfBrackets)->Arg(1 << 19)->Arg(2 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommasOnly)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleBehindALongBody)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
