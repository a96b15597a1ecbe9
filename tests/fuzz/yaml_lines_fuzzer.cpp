// A proxy core's configuration file read by its lines: the top-level keys,
// the TUN block's stack and the proxies block. The file belongs to another
// program and may hold anything. Short lines are also read with the line
// patterns the one-pass readers stand for, and both readings must agree.
// The file is read as its bytes, each value repaired as it is taken: the
// settings must be those of the text repaired whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "mihomo/config_text.h"
#include "mihomo/core_config.h"
#include "util/regex.h"
#include "util/text_lines.h"
#include "util/unicode_text.h"

namespace {

bool one_line(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

// The backtracking matcher is kept to short lines.
constexpr std::size_t kPatternLineLimit = 256;

void check_against_patterns(const std::string& line) {
  static const auto item = qv::regex_compile("^(\\s*)-(?:\\s+(.*?))?\\s*$");
  FUZZ_CHECK(item.has_value());
  const auto by_pattern = qv::regex_first_match(*item, line);
  const auto read = qv::yaml_list_item(line);
  FUZZ_CHECK(by_pattern.has_value() == read.has_value());
  if (read) {
    FUZZ_CHECK(by_pattern->groups[1]->size() == read->indent);
    FUZZ_CHECK(by_pattern->groups[2].value_or("") == read->text);
  }
  static const char* const kKeys[] = {"secret", "stack", "port", "a.b"};
  static const std::vector<qv::Regex> patterns = [] {
    std::vector<qv::Regex> out;
    for (std::string_view key : kKeys) {
      std::string pattern = "^";
      for (char c : key) {
        if (c == '.') pattern += '\\';
        pattern += c;
      }
      pattern += "\\s*:\\s*(.*?)\\s*$";
      const auto compiled = qv::regex_compile(pattern);
      FUZZ_CHECK(compiled.has_value());
      out.push_back(*compiled);
    }
    return out;
  }();
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    const std::string_view key = kKeys[k];
    const qv::Regex* compiled = &patterns[k];
    const auto match = qv::regex_first_match(*compiled, line);
    const auto value = qv::yaml_line_value(line, key);
    FUZZ_CHECK(match.has_value() == value.has_value());
    if (value) FUZZ_CHECK(match->groups[1].value_or("") == *value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qv::fuzz::as_text(data, size);
  // Every CR LF, LF and lone CR ends a line; the lines and their breaks
  // are the text, in order.
  std::size_t at = 0, count = 0;
  for (std::string_view line : qv::TextLines(text)) {
    FUZZ_CHECK(one_line(line) && line.data() == text.data() + at);
    at += line.size();
    if (at < text.size()) at += text.substr(at, 2) == "\r\n" ? 2 : 1;  // the line's break
    if (count < 8 && line.size() <= kPatternLineLimit) check_against_patterns(std::string(line));
    ++count;
  }
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    breaks += text[i] == '\n' || (text[i] == '\r' && text.substr(i + 1, 1) != "\n");
  FUZZ_CHECK(count == breaks + 1 && at == text.size());

  const qv::CoreSettings settings = qv::read_core_settings("", text);
  FUZZ_CHECK(settings == qv::read_core_settings("", qv::sanitize_utf8(text)));
  FUZZ_CHECK(settings.controller == qv::yaml_top_level_value(text, "external-controller"));
  FUZZ_CHECK(settings.secret == qv::yaml_top_level_value(text, "secret"));
  for (const std::string* value : {&settings.controller, &settings.secret, &settings.find_process_mode,
                                   &settings.tun_stack})
    FUZZ_CHECK(one_line(*value) && qv::is_valid_utf8(*value) && value->size() <= 3 * text.size());
  for (const qv::ConfiguredProxy& proxy : settings.proxies) {
    FUZZ_CHECK(!proxy.name.empty() && !proxy.server.empty() && proxy.port != 0);
    FUZZ_CHECK(one_line(proxy.name) && one_line(proxy.server) && one_line(proxy.proxy_type));
    FUZZ_CHECK(qv::is_valid_utf8(proxy.name) && qv::is_valid_utf8(proxy.server) && qv::is_valid_utf8(proxy.proxy_type));
  }

  // A value is its line's text after the key, unquoted at most once.
  const std::string unquoted = qv::yaml_unquote(text);
  FUZZ_CHECK(unquoted.size() <= text.size());
  FUZZ_CHECK(text.find(unquoted) != std::string_view::npos);
  return 0;
}
