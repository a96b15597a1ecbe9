// A proxy core's command line (another program's, read from the system):
// its arguments as the platform splits them, the options the collector
// reads from it, the configuration path they name, and the redaction that
// keeps the controller secret out of every text the program shows. Also
// the other way: the command lines this program builds for the commands it
// starts must read back, by the same rules, as exactly the arguments given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "mihomo/core_command_line.h"
#include "mihomo/core_config.h"
#include "util/command_line_split.h"
#include "util/unicode_text.h"
#include "win/command_line.h"

namespace {

constexpr std::string_view kOptions[] = {"d", "f", "ext-ctl", "external-controller", "secret"};

std::vector<std::string> arguments_after_program(std::string_view line) {
  std::vector<std::string> out;
  const std::vector<qv::CommandLineArgument> arguments = qv::split_command_line(line);
  for (std::size_t i = 1; i < arguments.size(); ++i) out.push_back(arguments[i].text);
  return out;
}

bool any_argument_contains(const std::vector<qv::CommandLineArgument>& arguments, std::string_view text) {
  for (const qv::CommandLineArgument& argument : arguments)
    if (argument.text.find(text) != std::string::npos) return true;
  return false;
}

// Each argument is read from its own bytes, in order, and is UTF-8 as the
// command line is.
void check_arguments(std::string_view line, const std::vector<qv::CommandLineArgument>& arguments) {
  std::size_t after = 0;
  for (const qv::CommandLineArgument& argument : arguments) {
    FUZZ_CHECK(after <= argument.begin && argument.begin <= argument.end && argument.end <= line.size());
    FUZZ_CHECK(argument.sources.size() == argument.text.size());
    std::size_t previous = argument.begin;
    for (std::size_t source : argument.sources) {
      FUZZ_CHECK(previous <= source && source < argument.end);
      previous = source;
    }
    FUZZ_CHECK(qv::is_valid_utf8(argument.text));
    after = argument.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Command lines reach the program as UTF-16 decoded leniently.
  const std::string command_line = qv::sanitize_utf8(qv::fuzz::as_text(data, size));
  const std::vector<qv::CommandLineArgument> arguments = qv::split_command_line(command_line);
  check_arguments(command_line, arguments);

  for (std::string_view name : kOptions) {
    const std::string value = qv::cmdline_option_value(command_line, name);
    FUZZ_CHECK(value.size() <= command_line.size());
    // Read from the text, or from one argument as the core reads it.
    FUZZ_CHECK(command_line.find(value) != std::string::npos || any_argument_contains(arguments, value));
    const std::string redacted = qv::redact_cmdline_option(command_line, name);
    FUZZ_CHECK(qv::is_valid_utf8(redacted));
    // The masks neither join nor split arguments, and the option reads as
    // the mask.
    FUZZ_CHECK(qv::split_command_line(redacted).size() == arguments.size());
    if (!value.empty()) FUZZ_CHECK(qv::cmdline_option_value(redacted, name) == "***");
  }

  const std::string secret = qv::cmdline_option_value(command_line, "secret");
  const std::string shown = qv::redact_secret(command_line, secret);
  FUZZ_CHECK(qv::is_valid_utf8(shown));
  FUZZ_CHECK(qv::redact_secret(command_line, "") == shown);
  // Masks next to each other may spell a secret made of "*" again.
  if (!secret.empty() && secret.find('*') == std::string::npos) {
    FUZZ_CHECK(shown.find(secret) == std::string::npos);
    FUZZ_CHECK(!any_argument_contains(qv::split_command_line(shown), secret));
  }

  // Each line of the input as one argument (a 0 unit would end the
  // system's text, so such arguments are not built).
  std::vector<std::string> built;
  for (std::string_view piece : qv::fuzz::split(command_line, '\n'))
    if (piece.find('\0') == std::string_view::npos) built.emplace_back(piece);
  if (!built.empty()) {
    FUZZ_CHECK(arguments_after_program("p " + qv::quote_command_argument(built.front())) ==
               std::vector<std::string>{built.front()});
    const std::string program = "C:\\Windows\\System32\\netsh.exe";
    const std::string line = qv::build_command_line(program, built);
    FUZZ_CHECK(qv::split_command_line(line).front().text == program);
    FUZZ_CHECK(arguments_after_program(line) == built);
  }

  // The configuration path is made of the two values read: an absolute
  // file, or the folder, a backslash and the file (or "config.yaml").
  const std::string home = qv::cmdline_option_value(command_line, "d");
  const std::string file = qv::cmdline_option_value(command_line, "f");
  const std::string path = qv::core_config_path_of(command_line);
  FUZZ_CHECK(path.size() <= home.size() + file.size() + 12);
  return 0;
}
