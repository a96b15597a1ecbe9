/*
 * Checks the path and command line lookup by process id against a fake system. Refused details and
 * an unknown id both give two empty texts, so a caller cannot tell them apart.
 */
#include "win/process_lookup.h"

#include <gtest/gtest.h>

#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

TEST(ProcessPathAndCmdline, GivesPathAndCommandLineOrTwoEmptyTexts) {
  fake::reset();
  fake::state().process_images[1234] =
      ProcessEntry{"mihomo.exe", "C:\\Tools\\mihomo.exe", "mihomo.exe -d C:\\Tools -f config.yaml", 1234};
  fake::state().process_images[77] = ProcessEntry{"guarded.exe", "", "", 77};  // opened, details refused
  EXPECT_EQ(process_path_and_cmdline(1234),
            (std::pair<std::string, std::string>{"C:\\Tools\\mihomo.exe", "mihomo.exe -d C:\\Tools -f config.yaml"}));
  EXPECT_EQ(process_path_and_cmdline(77), (std::pair<std::string, std::string>{"", ""}));
  EXPECT_EQ(process_path_and_cmdline(999), (std::pair<std::string, std::string>{"", ""}));  // gone
  // Clears the entries again so they do not reach later tests.
  fake::reset();
}

}  // namespace
}  // namespace qv
