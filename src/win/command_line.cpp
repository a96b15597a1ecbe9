#include "win/command_line.h"

namespace qv {

std::string quote_command_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string build_command_line(std::string_view program, const std::vector<std::string>& arguments) {
  // The program's own name is read up to the next double quote, without
  // escapes; a Windows path holds no double quote.
  std::string out = "\"";
  out += program;
  out += '"';
  for (const std::string& argument : arguments) {
    out += ' ';
    out += quote_command_argument(argument);
  }
  return out;
}

}  // namespace qv
