#include "win/command_output.h"

#include "util/unicode_text.h"

namespace qv {

std::string decode_command_output(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return sanitize_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return utf16le_to_utf8(bytes.substr(2));
  return sanitize_utf8(bytes);
}

std::string decode_command_output_unrepaired(std::string bytes) {
  if (bytes.starts_with("\xFF\xFE")) return utf16le_to_utf8(std::string_view(bytes).substr(2));
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  return bytes;
}

std::string command_result_text(std::string_view stdout_bytes, std::string_view stderr_bytes) {
  std::string out = decode_command_output(stdout_bytes);
  if (!trim_unicode(out).empty()) return out;
  return decode_command_output(stderr_bytes);
}

}  // namespace qv
