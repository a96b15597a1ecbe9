#include "win/console_names.h"

namespace qv {

bool is_msys_pty_pipe_name(std::string_view name) {
  const std::size_t slash = name.rfind('\\');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const bool terminal_prefix = last.starts_with("msys-") || last.starts_with("cygwin-");
  return terminal_prefix && last.find("-pty") != std::string_view::npos;
}

}  // namespace qv
