// Running a program with its output captured (Windows build only; the
// command runner uses it for netsh, tests for programs of their own).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct CapturedOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  bool timed_out = false;            // ended by the time limit
  std::optional<std::uint32_t> exit_code;
  std::uint32_t process_id = 0;
};

// Each stream keeps at most this much; the rest is read and dropped.
inline constexpr std::size_t kCapturedStreamLimit = 16u << 20;

// Starts the program (a full path, never searched for) with the arguments:
// standard input on NUL, standard output and standard error on two pipes
// that are drained together while it runs, no thread started; the child
// inherits those three handles and nothing else. A child still running at
// the time limit is terminated and what it printed so far is kept. Absent
// when the program cannot be started or reading or waiting fails.
std::optional<CapturedOutput> run_captured(std::string_view program_path, const std::vector<std::string>& arguments,
                                           std::chrono::milliseconds time_limit);

// run_captured, then the decoded standard output, or the decoded standard
// error when the output is blank; "" when it could not run.
std::string run_command_text(std::string_view program_path, const std::vector<std::string>& arguments,
                             std::chrono::milliseconds time_limit);

// The full path of a program in the system folder, for example
// C:\Windows\System32\netsh.exe; "" when the folder cannot be read.
std::string system_program_path(std::string_view file_name);

}  // namespace qv
