/*
 * Draws a progress bar and prints stage timings on standard error. The process-wide calls find the
 * one shared state and pass it to the overloads that take a state, or do nothing until
 * progress_init has published it. Counting uses atomics without a lock; the draw lock covers only
 * the building and writing of a line. Timing has its own state and lock, apart from the bar.
 */
#include "parallel/progress.h"

#include "util/console_io.h"
#include "util/unicode_text.h"
#include "win/system.h"

namespace qv {

namespace {

constexpr std::size_t kLineWidth = 100;
constexpr std::uint64_t kBarCells = 24;

ProgressState g_progress;
std::atomic<bool> g_progress_set{false};

// The acquire pairs with the release in progress_init, so a thread that sees the flag also sees
// the enabled value written before it.
ProgressState* process_progress() { return g_progress_set.load(std::memory_order_acquire) ? &g_progress : nullptr; }

std::uint64_t whole_ms(TimingClock::duration d) {
  // A negative duration would turn into a huge number in the unsigned cast.
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

void progress_init(bool enabled) {
  // The first call decides; a later one changes nothing, even with another argument.
  static std::once_flag once;
  std::call_once(once, [enabled] {
    g_progress.enabled = enabled;
    g_progress_set.store(true, std::memory_order_release);
  });
}

void progress_add_total(std::uint64_t n) {
  if (ProgressState* state = process_progress()) progress_add_total(*state, n);
}

void progress_tick(std::string_view label) {
  if (ProgressState* state = process_progress()) progress_tick(*state, label);
}

void progress_clear() {
  if (ProgressState* state = process_progress()) progress_clear(*state);
}

std::optional<ProgressCounts> progress_counts() {
  const ProgressState* state = process_progress();
  if (!state) return std::nullopt;
  return ProgressCounts{state->done.load(), state->total.load()};
}

void progress_add_total(ProgressState& state, std::uint64_t n) { state.total.fetch_add(n); }

void progress_tick(ProgressState& state, std::string_view label) {
  state.done.fetch_add(1);
  // The count is taken even when drawing is off, so progress_counts stays right.
  if (!state.enabled) return;
  std::lock_guard lock(state.draw_lock);
  // A count may already be one behind by the time it is drawn; that is fine.
  std::string text = "\r";
  // Both counts are read with the lock held, so a line drawn later never shows fewer finished
  // steps than the one before.
  text += progress_line(state.done.load(std::memory_order_relaxed), state.total.load(std::memory_order_relaxed), label);
  write_stderr(text);  // one write; errors ignored
}

void progress_clear(ProgressState& state) {
  if (!state.enabled) return;
  std::lock_guard lock(state.draw_lock);
  // Blanks over the full line width wipe the bar, and the second "\r" puts the cursor back at the
  // start for other output.
  std::string text = "\r";
  text.append(kLineWidth, ' ');
  text += '\r';
  write_stderr(text);
}

std::string progress_line(std::uint64_t done, std::uint64_t total, std::string_view label) {
  // A total of 0 divides by 1. With 7 of 14 done, 7 * 24 / 14 fills 12 cells and shows 50%. If
  // done exceeds the total, the loop bound limits the bar and the clamp the percentage.
  const std::uint64_t c = total >= 2 ? total : 1;
  const std::uint64_t filled = done * kBarCells / c;
  std::uint64_t percent = done * 100 / c;
  if (percent > 100) percent = 100;
  std::string line = "  [";
  for (std::uint64_t i = 0; i < kBarCells; ++i) line += i < filled ? '#' : '-';
  line += "] ";
  line += pad_left(std::to_string(percent), 3);
  line += "%  ";
  line += label;
  return pad_right(line, kLineWidth);
}

std::string timing_line(std::string_view label, std::uint64_t delta_ms, std::uint64_t total_ms) {
  return "  [timing] " + pad_right(label, 26) + " " + pad_left(std::to_string(delta_ms), 7) + " ms   (total " +
         pad_left(std::to_string(total_ms), 7) + " ms)\n";
}

std::string timing_step(TimingState& state, std::string_view label, TimingClock::time_point now) {
  if (!state.start) state.start = now;
  // The first mark measures against itself and shows 0 and 0. Marks at 0, 120 and 300 ms give the
  // third a delta of 180 and a total of 300.
  const TimingClock::time_point base = state.last.value_or(*state.start);
  state.last = now;
  return timing_line(label, whole_ms(now - base), whole_ms(now - *state.start));
}

void timing_mark(std::string_view label) {
  if (!env_var("QUORVEL_TIMING")) return;
  static TimingState timing;
  const TimingClock::time_point now = TimingClock::now();
  std::lock_guard lock(timing.last_lock);
  write_stderr(timing_step(timing, label, now));  // a refused line is only lost
}

}  // namespace qv
