/*
 * Settles whether progress is drawn, with the rule itself kept apart from the process state it
 * needs. The gathering function stops reading as soon as one input decides the answer, so its
 * early returns must keep the same precedence as the rule function.
 */
#include "driver/progress_decision.h"

#include "win/system.h"

namespace qv {

bool decide_progress(const ProgressInputs& inputs) {
  for (const auto& argument : inputs.arguments) {
    if (argument && *argument == "--no-progress") return false;
  }
  if (inputs.no_progress_set) return false;
  if (inputs.stderr_terminal) return true;
  return inputs.force_progress_set;
}

bool should_draw_progress() {
  ProgressInputs inputs;
  inputs.arguments = command_line_arguments();
  for (const auto& argument : inputs.arguments) {
    if (argument && *argument == "--no-progress") return false;
  }
  inputs.no_progress_set = env_var("QUORVEL_NO_PROGRESS").has_value();
  if (inputs.no_progress_set) return false;
  // The terminal test runs only when the earlier rules leave it open.
  inputs.stderr_terminal = stderr_is_terminal();
  // Without a terminal this switch is the last rule left; with one, decide_progress returns true
  // before reading the field.
  if (!inputs.stderr_terminal) inputs.force_progress_set = env_var("QUORVEL_FORCE_PROGRESS").has_value();
  return decide_progress(inputs);
}

}  // namespace qv
