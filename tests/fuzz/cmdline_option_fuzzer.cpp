// A proxy core's command line (another program's, read from the system):
// the options the collector reads from it, the configuration path they
// name, and the redaction that keeps the controller secret out of every
// text the program shows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mihomo/config_text.h"
#include "mihomo/core_config.h"
#include "util/unicode_text.h"

namespace {

constexpr std::string_view kOptions[] = {"d", "f", "ext-ctl", "external-controller", "secret"};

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

  const std::string path = qv::core_config_path_of(command_line);
  FUZZ_CHECK(path.size() <= command_line.size() + 12);
  return 0;
}
