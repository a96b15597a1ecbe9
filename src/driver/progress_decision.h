// Whether the progress line is drawn.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv {

struct ProgressInputs {
  std::vector<std::optional<std::string>> arguments;  // program path first
  bool no_progress_set = false;     // QUORVEL_NO_PROGRESS
  bool force_progress_set = false;  // QUORVEL_FORCE_PROGRESS
  bool stderr_terminal = false;
};

// "--no-progress" anywhere (whole argument, case-sensitive) turns it off;
// then QUORVEL_NO_PROGRESS; then a terminal turns it on; else only
// QUORVEL_FORCE_PROGRESS does.
bool decide_progress(const ProgressInputs& inputs);

// Reads the arguments, the switches and the terminal test of this process.
bool should_draw_progress();

}  // namespace qv
