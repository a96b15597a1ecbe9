// A proxy core's command line (another program's, read from the system):
// the options the collector reads from it, the configuration path they
// name, and the redaction that keeps the controller secret out of every
// text the program shows. Also the other way: the command lines this
// program builds for the commands it starts must read back, by the rules
// of CommandLineToArgvW, as exactly the arguments given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "mihomo/core_command_line.h"
#include "mihomo/core_config.h"
#include "util/unicode_text.h"
#include "win/command_line.h"

namespace {

constexpr std::string_view kOptions[] = {"d", "f", "ext-ctl", "external-controller", "secret"};

// The arguments after the program's name as CommandLineToArgvW splits
// them: blanks and tabs separate outside quotes; 2n backslashes before a
// quote stand for n and the quote opens or closes; 2n+1 stand for n and a
// literal quote; other backslashes are literal; "" inside quotes is a quote.
std::vector<std::string> split_arguments(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == n) return out;
    std::string argument;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        std::size_t j = i;
        while (j < n && line[j] == '\\') ++j;
        const std::size_t count = j - i;
        if (j < n && line[j] == '"') {
          argument.append(count / 2, '\\');
          if (count % 2 == 1) {
            argument += '"';
            i = j + 1;
          } else {
            i = j;
          }
        } else {
          argument.append(count, '\\');
          i = j;
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += line[i++];
      }
    }
    out.push_back(std::move(argument));
  }
}

// The arguments after the program's quoted name.
std::vector<std::string> arguments_after_program(std::string_view line) {
  FUZZ_CHECK(!line.empty() && line.front() == '"');
  const std::size_t close = line.find('"', 1);
  FUZZ_CHECK(close != std::string_view::npos);
  return split_arguments(line.substr(close + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Command lines reach the program as UTF-16 decoded leniently.
  const std::string command_line = qv::sanitize_utf8(qv::fuzz::as_text(data, size));
  for (std::string_view name : kOptions) {
    const std::string value = qv::cmdline_option_value(command_line, name);
    FUZZ_CHECK(value.size() <= command_line.size());
    FUZZ_CHECK(command_line.find(value) != std::string::npos);
    const std::string redacted = qv::redact_cmdline_option(command_line, name);
    FUZZ_CHECK(qv::is_valid_utf8(redacted));
    // After the redaction the option reads as the mask.
    if (!value.empty()) FUZZ_CHECK(qv::cmdline_option_value(redacted, name) == "***");
  }

  const std::string secret = qv::cmdline_option_value(command_line, "secret");
  const std::string shown = qv::redact_secret(command_line, secret);
  FUZZ_CHECK(qv::is_valid_utf8(shown));
  // Masks next to each other may spell a secret made of "*" again.
  if (!secret.empty() && secret.find('*') == std::string::npos) FUZZ_CHECK(shown.find(secret) == std::string::npos);

  // Each line of the input as one argument (a 0 unit would end the
  // system's text, so such arguments are not built).
  std::vector<std::string> arguments;
  for (std::string_view piece : qv::fuzz::split(command_line, '\n'))
    if (piece.find('\0') == std::string_view::npos) arguments.emplace_back(piece);
  if (!arguments.empty()) {
    FUZZ_CHECK(split_arguments(qv::quote_command_argument(arguments.front())) ==
               std::vector<std::string>{arguments.front()});
    FUZZ_CHECK(arguments_after_program(qv::build_command_line("C:\\Windows\\System32\\netsh.exe", arguments)) ==
               arguments);
  }

  const std::string path = qv::core_config_path_of(command_line);
  FUZZ_CHECK(path.size() <= command_line.size() + 12);
  return 0;
}
