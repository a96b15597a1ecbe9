#include "win/command_output.h"

#include "util/unicode_text.h"

namespace qv {

std::string decode_command_output(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return sanitize_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
    return utf16_to_utf8(units);
  }
  return sanitize_utf8(bytes);
}

std::string command_result_text(std::string_view stdout_bytes, std::string_view stderr_bytes) {
  std::string out = decode_command_output(stdout_bytes);
  if (!trim_unicode(out).empty()) return out;
  return decode_command_output(stderr_bytes);
}

}  // namespace qv
