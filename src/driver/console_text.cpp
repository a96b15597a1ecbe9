#include "driver/console_text.h"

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

// The code point that starts at text[i] in valid UTF-8, and its length.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return cp;
}

}  // namespace

std::string console_text(std::string_view text) {
  const std::string valid = sanitize_utf8(text);
  std::string out;
  out.reserve(valid.size());
  std::size_t length = 0;
  for (std::size_t i = 0; i < valid.size(); i += length) {
    if (is_console_control(code_point_at(valid, i, length))) {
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
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    out += console_text(text.substr(start, i - start));
    out += '\n';
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  out += console_text(text.substr(start));
  return out;
}

}  // namespace qv
