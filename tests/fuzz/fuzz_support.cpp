// The shared part of every fuzz target. Besides the checks it holds the
// growth check: with QUORVEL_FUZZ_GROWTH naming a folder, the target does
// not fuzz but times itself on each file of that folder made long by
// repetition, and fails when a 16 times longer input takes far more than
// 16 times as long (a parser whose work grows faster than its input), or
// when one run takes longer than a linear parser of these sizes ever does.
//
// A growth file is a prefix, a unit and a suffix separated by lines "@@"
// ("prefix\n@@\nunit\n@@\nsuffix"); a file without them is all unit. The
// input is the prefix, the unit repeated and the suffix.
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <time.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace qv::fuzz {

void check_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
  std::abort();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

namespace {

constexpr std::size_t kSmallSize = 4 * 1024;
constexpr std::size_t kScale = 16;
// Linear work takes about kScale times as long; quadratic work kScale
// squared. Times below the floor are too short to judge.
constexpr double kAllowedRatio = 3.0 * kScale;
constexpr double kFloorMs = 40.0;
// No run of 64 KiB may take this long, however the small one went.
constexpr double kCeilingMs = 4000.0;

struct GrowthFile {
  std::string prefix, unit, suffix;
};

GrowthFile read_growth_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::string_view kMark = "\n@@\n";
  GrowthFile file;
  const std::size_t first = text.find(kMark);
  const std::size_t second = first == std::string::npos ? first : text.find(kMark, first + kMark.size());
  if (second == std::string::npos) {
    file.unit = text;
  } else {
    file.prefix = text.substr(0, first);
    file.unit = text.substr(first + kMark.size(), second - first - kMark.size());
    file.suffix = text.substr(second + kMark.size());
  }
  if (file.unit.empty()) file.unit = " ";
  return file;
}

std::string build_input(const GrowthFile& file, std::size_t repeats) {
  std::string input = file.prefix;
  input.reserve(file.prefix.size() + file.unit.size() * repeats + file.suffix.size());
  for (std::size_t i = 0; i < repeats; ++i) input += file.unit;
  input += file.suffix;
  return input;
}

// The thread's processor time in milliseconds: other processes on a busy
// machine do not count.
double cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The shortest of three runs, in milliseconds of processor time; one run
// past the ceiling ends the timing.
double time_ms(const std::string& input) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const double start = cpu_ms();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    const double ms = cpu_ms() - start;
    if (run == 0 || ms < best) best = ms;
    if (ms > kCeilingMs) break;
  }
  return best;
}

int run_growth_check(const char* folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  if (error || files.empty()) {
    std::fprintf(stderr, "growth check: no files in %s\n", folder);
    return 1;
  }
  std::sort(files.begin(), files.end());
  int failures = 0;
  for (const auto& path : files) {
    const GrowthFile file = read_growth_file(path);
    const std::size_t fixed = file.prefix.size() + file.suffix.size();
    const std::size_t repeats = std::max<std::size_t>(1, (kSmallSize - std::min(fixed, kSmallSize)) / file.unit.size());
    const std::string small = build_input(file, repeats);
    const std::string large = build_input(file, repeats * kScale);
    const double small_ms = time_ms(small);
    const double large_ms = small_ms > kCeilingMs ? small_ms : time_ms(large);
    const double ratio = large_ms / std::max(small_ms, 0.001);
    const bool bad = large_ms > kCeilingMs || (large_ms > kFloorMs && ratio > kAllowedRatio);
    std::fprintf(stderr, "growth %s: %zu bytes %.2f ms, %zu bytes %.2f ms, ratio %.1f%s\n",
                 path.filename().c_str(), small.size(), small_ms, large.size(), large_ms, ratio,
                 bad ? "  <- grows faster than its input" : "");
    if (bad) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

}  // namespace qv::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("QUORVEL_FUZZ_GROWTH")) std::exit(qv::fuzz::run_growth_check(folder));
  return 0;
}
