// A Windows command line read into arguments as a program's start-up code
// reads it (CommandLineToArgvW and the C runtimes). The program's name
// comes first, by its own rule: up to the next double quote when it starts
// with one, else up to the first blank or tab. Then the arguments: blanks
// and tabs separate them outside double quotes; 2n backslashes before a
// double quote stand for n backslashes and the quote opens or closes a
// quoted part, 2n+1 for n backslashes and a literal quote; "" inside a
// quoted part is a literal quote; every other byte stands for itself.
// Only ASCII bytes have a meaning here, so UTF-8 text splits as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct CommandLineArgument {
  std::string text;      // as the program reads it
  std::size_t begin = 0;  // its bytes in the command line: [begin, end)
  std::size_t end = 0;
  // For each byte of text, where the command-line bytes that gave it begin.
  std::vector<std::size_t> sources;
};

// The program's name and the arguments, in order; none for an empty text.
// A text that starts with a blank or tab gives the name "".
std::vector<CommandLineArgument> split_command_line(std::string_view command_line);

// Bytes [begin, end) of a command line.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The command line with the bytes of each span replaced by "***". A span
// is first widened to whole escapes ("\\\"", "\"\""); spans that overlap
// become one mask, spans that only touch stay two. Where the mask would
// change whether the rest of the line lies inside quotes, the mask runs to
// the end of its argument and closes the quote it began in, so that every
// argument outside the masks reads as before.
std::string mask_command_line_spans(std::string_view command_line, std::vector<TextSpan> spans);

}  // namespace qv
