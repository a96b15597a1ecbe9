// What an external command printed, as text.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// EF BB BF: the rest as UTF-8; FF FE: the rest as UTF-16LE (an odd last
// byte dropped); otherwise UTF-8. Invalid sequences become U+FFFD.
std::string decode_command_output(std::string_view bytes);

// The decoded standard output, or the decoded standard error when the
// output is only white space. Neither is trimmed.
std::string command_result_text(std::string_view stdout_bytes, std::string_view stderr_bytes);

}  // namespace qv
