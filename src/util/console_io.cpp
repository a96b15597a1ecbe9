/*
 * Hands a whole text to a C stream in one call, and flushes even when the text is empty.
 */
#include "util/console_io.h"

#include <cstdio>

namespace qv {

void write_stdout(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void write_stderr(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qv
