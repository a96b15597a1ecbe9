#include "driver/console_text.h"

#include "util/text_lines.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// What a console must not receive from outside: the C0 controls, DEL and the
// C1 controls (CSI and NEL among them), the bidi controls, which would
// reorder the summary's own text around a value, and the line and paragraph
// separators.
bool is_console_control(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string console_text(std::string_view text) {
  const std::string valid = sanitize_utf8(text);
  std::string out;
  out.reserve(valid.size());
  std::size_t length = 0;
  for (std::size_t i = 0; i < valid.size(); i += length) {
    if (is_console_control(utf8_code_point_at(valid, i, length))) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(valid, i, length);
    }
  }
  return out;
}

std::string console_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (std::string_view line : TextLines(text)) {
    if (!first) out += '\n';
    first = false;
    out += console_text(line);
  }
  return out;
}

}  // namespace qv
