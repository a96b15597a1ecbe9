/*
 * Times small text helpers, each over fixed input: address normalising and formatting, Unicode
 * lower-casing, and regular expressions. The input tables are function-local statics, built on
 * first use and shared by later passes. Two of the regex benchmarks run the same pattern over the
 * same names and differ in whether compiling falls inside the timed loop, so their rates can be
 * compared directly.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/ip_address.h"
#include "util/regex.h"
#include "util/unicode_text.h"

namespace {

// A socket table's worth of address texts of both families.
const std::vector<std::string>& address_texts() {
  // Twelve texts, so one pass counts as twelve items; the odd ones carry a zone, brackets, outer
  // spaces or mixed case.
  static const std::vector<std::string> texts = {
      "192.168.1.23", "0.0.0.0",       "127.0.0.1", "::",          "::1",      "fe80::1c2d:3e4f:5a6b:7c8d%12",
      "2001:db8::1", "::ffff:10.0.0.7", "[::1]",     " 10.20.30.40 ", "LocalHost", "2400:3200::1",
  };
  return texts;
}

void BM_NormalizeAddress(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& text : address_texts()) benchmark::DoNotOptimize(qv::normalize_address(text));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * address_texts().size()));
}
BENCHMARK(BM_NormalizeAddress);

void BM_FormatIpv6(benchmark::State& state) {
  // The address has two zero runs of equal length, so the formatter has a tie to settle. The
  // literal must parse, because the result is dereferenced unchecked.
  const auto address = *qv::parse_ip_literal("2001:db8:0:0:1:0:0:1");
  for (auto _ : state) benchmark::DoNotOptimize(qv::format_ip(address));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatIpv6);

void BM_ToLowerUnicode(benchmark::State& state) {
  // 31 bytes for 22 characters: the nine accented and Cyrillic letters take two bytes each, and
  // the rate counts bytes.
  const std::string text = "DESKTOP-\xC3\x84\xC3\x96\xC3\x9C-\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2.LAN";
  for (auto _ : state) benchmark::DoNotOptimize(qv::to_lower_unicode(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ToLowerUnicode);

// A process table's worth of names, matched as the block chain matches them.
const std::vector<std::string>& process_names() {
  static const std::vector<std::string> names = {
      "System",       "svchost.exe", "explorer.exe",    "mihomo.exe",  "chrome.exe",  "clash-verge.exe",
      "Code.exe",     "lsass.exe",   "sing-box.exe",    "dwm.exe",     "winlogon.exe", "RuntimeBroker.exe",
      "xray.exe",     "csrss.exe",   "SearchHost.exe",  "ctfmon.exe",
  };
  return names;
}

// Four of the sixteen names contain an alternative; the other twelve have to be searched to their
// end.
constexpr std::string_view kCorePattern = "(mihomo|xray|v2ray|clash|sing-box|singbox|gost|trojan|hysteria)";

// Compiles the pattern for every name, as regex_is_match does.
void BM_RegexIsMatch(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& name : process_names()) benchmark::DoNotOptimize(qv::regex_is_match(kCorePattern, name));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * process_names().size()));
}
BENCHMARK(BM_RegexIsMatch);

// One compiled pattern searched in every name.
void BM_RegexSearchCompiled(benchmark::State& state) {
  const auto regex = qv::regex_compile(kCorePattern);
  for (auto _ : state)
    for (const std::string& name : process_names()) benchmark::DoNotOptimize(qv::regex_search(*regex, name));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * process_names().size()));
}
BENCHMARK(BM_RegexSearchCompiled);

// The leftmost match with its groups, as the proxy-endpoint parser asks.
void BM_RegexFirstMatch(benchmark::State& state) {
  const auto regex = qv::regex_compile("(?:(?<scheme>[a-z]+)://)?(?<host>[a-z0-9.]+):(?<port>\\d{1,5})");
  const std::string text = "http=127.0.0.1:7890;https=proxy.example.lan:8443;socks=10.0.0.2:1080";
  for (auto _ : state) benchmark::DoNotOptimize(qv::regex_first_match(*regex, text));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_RegexFirstMatch);

}  // namespace
