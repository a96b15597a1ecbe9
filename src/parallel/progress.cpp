#include "parallel/progress.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "util/console_io.h"
#include "util/unicode_text.h"
#include "win/system.h"

namespace qv {

namespace {

struct ProgressState {
  std::atomic<std::uint64_t> total{14};
  std::atomic<std::uint64_t> done{0};
  std::mutex draw_lock;
  bool enabled = false;
};

// Set once by progress_init before any worker thread exists.
std::atomic<ProgressState*> g_progress{nullptr};

using Clock = std::chrono::steady_clock;

struct TimingState {
  Clock::time_point start;
  std::mutex last_lock;
  std::optional<Clock::time_point> last;
};

std::uint64_t whole_ms(Clock::duration d) {
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

void progress_init(bool enabled) {
  if (g_progress.load()) return;
  auto* state = new ProgressState;  // lives until the process ends
  state->enabled = enabled;
  g_progress.store(state);
}

void progress_add_total(std::uint64_t n) {
  if (auto* state = g_progress.load()) state->total.fetch_add(n);
}

std::string progress_line(std::uint64_t done, std::uint64_t total, std::string_view label) {
  const std::uint64_t c = total >= 2 ? total : 1;
  const std::uint64_t filled = done * 24 / c;
  std::uint64_t percent = done * 100 / c;
  if (percent > 100) percent = 100;
  std::string line = "  [";
  for (std::uint64_t i = 0; i < 24; ++i) line += i < filled ? '#' : '-';
  line += "] ";
  line += pad_left(std::to_string(percent), 3);
  line += "%  ";
  line += label;
  return pad_right(line, 100);
}

void progress_tick(std::string_view label) {
  ProgressState* state = g_progress.load();
  if (!state) return;
  state->done.fetch_add(1);
  if (!state->enabled) return;
  std::lock_guard lock(state->draw_lock);
  std::string line = "\r";
  line += progress_line(state->done.load(), state->total.load(), label);
  write_stderr(line);
}

void progress_clear() {
  ProgressState* state = g_progress.load();
  if (!state || !state->enabled) return;
  std::lock_guard lock(state->draw_lock);
  std::string blank = "\r";
  blank.append(100, ' ');
  blank += '\r';
  write_stderr(blank);
}

std::string timing_line(std::string_view label, std::uint64_t delta_ms, std::uint64_t total_ms) {
  return "  [timing] " + pad_right(label, 26) + " " + pad_left(std::to_string(delta_ms), 7) + " ms   (total " +
         pad_left(std::to_string(total_ms), 7) + " ms)\n";
}

void timing_mark(std::string_view label) {
  if (!env_var("QUORVEL_TIMING")) return;
  const Clock::time_point now = Clock::now();
  static TimingState timing{now, {}, std::nullopt};  // the clock starts at the first mark
  std::lock_guard lock(timing.last_lock);
  const Clock::time_point base = timing.last.value_or(timing.start);
  timing.last = now;
  write_stderr(timing_line(label, whole_ms(now - base), whole_ms(now - timing.start)));
}

}  // namespace qv
