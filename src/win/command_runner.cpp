#include "win/command_runner.h"

#include <chrono>
#include <string>

#include "win/process_capture.h"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kNetshTimeLimit{15000};

}  // namespace

std::string run_netsh(std::string_view a, std::string_view b, std::string_view c) {
  const std::string netsh = system_program_path("netsh.exe");
  if (netsh.empty()) return "";
  return run_command_text(netsh, {std::string(a), std::string(b), std::string(c)}, kNetshTimeLimit);
}

}  // namespace qv
