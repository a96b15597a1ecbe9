/*
 * Pins down when the progress display is drawn and which pipe names count as an MSYS or Cygwin
 * pseudo-terminal. The drawing decision is tested twice: decide_progress as a plain function of
 * its inputs, then should_draw_progress, which gathers the same inputs from the fake Windows
 * state. That state outlives a single test, so it is reset before a scenario sets what it needs.
 */
#include "driver/progress_decision.h"

#include <gtest/gtest.h>

#include "tests/fake_win/fake_win.h"
#include "win/console_names.h"

namespace qv {
namespace {

using Args = std::vector<std::optional<std::string>>;

struct DecisionCase {
  const char* name;
  // nullopt stands for an argument that is not valid Unicode; it is skipped, and a later
  // --no-progress is still found.
  Args arguments;
  bool no_progress;
  bool force;
  bool terminal;
  bool expected;
};

// An off signal beats force, and force beats a missing terminal.
TEST(ProgressDecision, Table) {
  const DecisionCase cases[] = {
      {"terminal draws", {"quorvel.exe"}, false, false, true, true},
      {"pipe without force stays off", {"quorvel.exe"}, false, false, false, false},
      {"force draws on a pipe", {"quorvel.exe"}, false, true, false, true},
      {"no-progress argument wins over force", {"quorvel.exe", "--no-progress"}, false, true, true, false},
      {"no-progress anywhere, also first", {"--no-progress", "x"}, false, false, true, false},
      {"argument is case-sensitive", {"quorvel.exe", "--No-Progress"}, false, false, true, true},
      {"argument with a value is ordinary", {"quorvel.exe", "--no-progress=1"}, false, false, true, true},
      {"argument must be whole", {"quorvel.exe", "--no-progressx"}, false, false, true, true},
      {"non-Unicode argument is ignored", {"quorvel.exe", std::nullopt, "--no-progress"}, false, false, true, false},
      {"switch turns off a terminal", {"quorvel.exe"}, true, false, true, false},
      {"switch turns off a forced pipe", {"quorvel.exe"}, true, true, false, false},
  };
  for (const auto& c : cases) {
    ProgressInputs inputs{c.arguments, c.no_progress, c.force, c.terminal};
    EXPECT_EQ(decide_progress(inputs), c.expected) << c.name;
  }
}

TEST(ProgressDecision, ReadsSwitchesFromTheEnvironmentAnEmptyValueCountsAsSet) {
  fake::reset();
  fake::state().stderr_terminal = false;
  EXPECT_FALSE(should_draw_progress());
  fake::state().env["QUORVEL_FORCE_PROGRESS"] = "";
  EXPECT_TRUE(should_draw_progress());
  // The force variable is still set, so a false result here shows that the off variable wins.
  fake::state().env["QUORVEL_NO_PROGRESS"] = "";
  EXPECT_FALSE(should_draw_progress());
  // With the off variable left over, the next false would not prove that the argument was read.
  fake::reset();
  fake::state().stderr_terminal = true;
  fake::state().arguments = {"quorvel.exe", "--no-progress"};
  EXPECT_FALSE(should_draw_progress());
}

// The name is cut after its last backslash, then needs the msys- or cygwin- prefix and a -pty
// part. For "\msys-pty\other" only "other" is tested, which fails.
TEST(PtyPipeName, Table) {
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {
      {"\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\msys-1888ae32e00d56aa-pty0-from-master", true},
      {"\\cygwin-e022582115c10879-pty3-from-master", true},
      {"msys-abc-pty1-to-master", true},                      // no backslash: the whole name
      {"\\Device\\NamedPipe\\msys-abc-pty0-to-master", true},  // only the last part counts
      {"\\msys-1888ae32e00d56aa-cygwin-pipe", false},          // the same terminal's pipe without -pty
      {"\\msys-pty\\other", false},                            // the prefix must be in the last part
      {"\\MSYS-abc-pty0", false},                              // case-sensitive
      {"\\x-msys-abc-pty0", false},                            // must begin with the prefix
      {"\\cygwin-", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_msys_pty_pipe_name(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace qv
