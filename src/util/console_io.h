// Whole-text writes to the standard streams.
#pragma once

#include <string_view>

namespace qv {

// Writes the text and flushes; errors are ignored.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

}  // namespace qv
