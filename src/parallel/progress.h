// The progress line and the stage timing lines on standard error.
//
// The progress line is process-wide: progress_init sets it once, before any
// worker thread exists; until then ticks and additions are ignored. Ticks
// come from the main thread and from every pmap worker at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct ProgressState {
  std::atomic<std::uint64_t> total{14};  // the fourteen collector stages, plus every pmap item
  std::atomic<std::uint64_t> done{0};
  std::mutex draw_lock;  // taken before the standard-error stream's own lock
  bool enabled = false;
};

// The process-wide line.
void progress_init(bool enabled);
void progress_add_total(std::uint64_t n);
void progress_tick(std::string_view label);
void progress_clear();

struct ProgressCounts {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const ProgressCounts&, const ProgressCounts&) = default;
};
// The process-wide counts; absent before progress_init.
std::optional<ProgressCounts> progress_counts();

// The same steps on a given state.
void progress_add_total(ProgressState& state, std::uint64_t n);
void progress_tick(ProgressState& state, std::string_view label);
void progress_clear(ProgressState& state);

// "  [{bar}] {percent:>3}%  {label}" padded with blanks to 100 code points
// (a longer line is whole); without the leading "\r".
std::string progress_line(std::uint64_t done, std::uint64_t total, std::string_view label);

// Stage timing. The clock starts at the first mark; each line shows the
// time since the previous mark and since the first, in whole milliseconds.
using TimingClock = std::chrono::steady_clock;

struct TimingState {
  std::optional<TimingClock::time_point> start;  // set once, at the first mark
  std::mutex last_lock;
  std::optional<TimingClock::time_point> last;
};

// One timing line on standard error when QUORVEL_TIMING is set. Main thread
// only.
void timing_mark(std::string_view label);

// Advances the state to now and returns the line for the mark; the caller
// holds state.last_lock.
std::string timing_step(TimingState& state, std::string_view label, TimingClock::time_point now);

// "  [timing] {label:<26} {delta:>7} ms   (total {total:>7} ms)\n"
std::string timing_line(std::string_view label, std::uint64_t delta_ms, std::uint64_t total_ms);

}  // namespace qv
