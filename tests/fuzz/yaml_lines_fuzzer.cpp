// A proxy core's configuration file read by its lines: the top-level keys,
// the TUN block's stack and the proxies block. The file belongs to another
// program and may hold anything.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "mihomo/config_text.h"
#include "mihomo/core_config.h"

namespace {

bool one_line(std::string_view text) { return text.find('\n') == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qv::fuzz::as_text(data, size);
  const std::vector<std::string> lines = qv::split_config_lines(text);
  std::size_t feeds = 0;
  for (char c : text) feeds += c == '\n';
  FUZZ_CHECK(lines.size() == feeds + 1);
  for (const std::string& line : lines) FUZZ_CHECK(one_line(line) && (line.empty() || line.back() != '\r'));

  const qv::CoreSettings settings = qv::read_core_settings("", lines);
  FUZZ_CHECK(settings.controller == qv::yaml_top_level_value(lines, "external-controller"));
  FUZZ_CHECK(settings.secret == qv::yaml_top_level_value(lines, "secret"));
  for (const std::string* value : {&settings.controller, &settings.secret, &settings.find_process_mode,
                                   &settings.tun_stack})
    FUZZ_CHECK(one_line(*value) && value->size() <= text.size());
  for (const qv::ConfiguredProxy& proxy : settings.proxies) {
    FUZZ_CHECK(!proxy.name.empty() && !proxy.server.empty() && proxy.port != 0);
    FUZZ_CHECK(one_line(proxy.name) && one_line(proxy.server) && one_line(proxy.proxy_type));
  }

  // A value is its line's text after the key, unquoted at most once.
  const std::string unquoted = qv::yaml_unquote(text);
  FUZZ_CHECK(unquoted.size() <= text.size());
  FUZZ_CHECK(text.find(unquoted) != std::string_view::npos);
  return 0;
}
