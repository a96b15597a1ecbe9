/*
 * Checks that arguments quoted and joined into one command line are split back into the same
 * arguments. The quoting is compared with exact texts first, then the round trip runs through
 * split_command_line.
 */
#include "win/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/command_line_split.h"

namespace qv {
namespace {

// The arguments after the program's name, read back as the started
// program reads them.
std::vector<std::string> arguments_after_program(std::string_view line) {
  std::vector<std::string> out;
  const std::vector<CommandLineArgument> arguments = split_command_line(line);
  // Starts at 1 because entry 0 is the program.
  for (std::size_t i = 1; i < arguments.size(); ++i) out.push_back(arguments[i].text);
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
  EXPECT_EQ(arguments_after_program(line), arguments);
  EXPECT_EQ(build_command_line("C:\\x.exe", {}), "\"C:\\x.exe\"");
}

}  // namespace
}  // namespace qv
