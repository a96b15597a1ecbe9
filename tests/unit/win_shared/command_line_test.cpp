/*
 * Checks that arguments are quoted only where needed and that a built command line splits back
 * into the same arguments. One test compares exact quoted text; the other sends awkward arguments
 * through build_command_line and then through parse_arguments, a separate reader written here, so
 * quoting is judged by what a receiving program would see.
 */
#include "win/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// Reads one argument back the way CommandLineToArgvW and the C runtimes do
// for every argument after the program name.
std::vector<std::string> parse_arguments(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        // Before a quote, each pair of backslashes stands for one, and an odd one left over makes
        // the quote literal. Three backslashes and a quote therefore read as one backslash and a
        // quote.
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          // The quoted state stays on; this step and the one below pass both quotes.
          argument += '"';  // "" inside quotes
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) argument += line[i++];
      }
    }
    // Reached for a bare pair of quotes too, which is how an empty argument survives.
    out.push_back(argument);
  }
  return out;
}

TEST(QuoteCommandArgument, QuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  const Case cases[] = {
      {"wlan", "wlan"},
      {"C:\\dir\\", "C:\\dir\\"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_command_argument(c.argument), c.quoted);
}

TEST(BuildCommandLine, ReadsBackAsTheSameArguments) {
  const std::vector<std::string> arguments = {
      "wlan", "show", "interfaces", "", "two words", "end\\", "dir with space\\", "q\"uote", "\\\\\"", "\\\\server\\share",
      "\xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9", "--f=\"a b\""};
  const std::string line = build_command_line("C:\\Windows\\System32\\netsh.exe", arguments);
  const std::string program = "\"C:\\Windows\\System32\\netsh.exe\" ";
  ASSERT_EQ(line.substr(0, program.size()), program);
  // The quoted program name is cut off first because it is read by other rules than the arguments.
  EXPECT_EQ(parse_arguments(std::string_view(line).substr(program.size())), arguments);
  EXPECT_EQ(build_command_line("C:\\x.exe", {}), "\"C:\\x.exe\"");
}

}  // namespace
}  // namespace qv
