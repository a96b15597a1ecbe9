// The progress line and the stage timing lines on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

void progress_init(bool enabled);
void progress_add_total(std::uint64_t n);
void progress_tick(std::string_view label);
void progress_clear();

// The line drawn for done of total with the label (without the leading "\r").
std::string progress_line(std::uint64_t done, std::uint64_t total, std::string_view label);

// One timing line when QUORVEL_TIMING is set. Main thread only.
void timing_mark(std::string_view label);

// "  [timing] {label:<26} {delta:>7} ms   (total {total:>7} ms)\n"
std::string timing_line(std::string_view label, std::uint64_t delta_ms, std::uint64_t total_ms);

}  // namespace qv
