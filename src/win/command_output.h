// What an external command printed, as text.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// EF BB BF: the rest as UTF-8; FF FE: the rest as UTF-16LE (an odd last
// byte dropped); otherwise UTF-8. Invalid sequences become U+FFFD.
std::string decode_command_output(std::string_view bytes);

// decode_command_output without the repair of UTF-8, for readers that
// repair each piece they take with sanitize_utf8 (a piece that begins and
// ends at an ASCII character or an end of the text then reads as it does
// in decode_command_output's text): UTF-8 bytes stay as they are, without
// a copy (a mark EF BB BF removed); after FF FE the rest is decoded from
// UTF-16LE. So a file costs its own bytes, and a UTF-16 one half again.
std::string decode_command_output_unrepaired(std::string bytes);

// The decoded standard output, or the decoded standard error when the
// output is only white space. Neither is trimmed.
std::string command_result_text(std::string_view stdout_bytes, std::string_view stderr_bytes);

}  // namespace qv
