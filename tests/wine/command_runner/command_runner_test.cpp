/*
 * Runs a real child program through the capture code and checks what comes back: exact arguments,
 * both output streams, exit code, time limit and inherited handles. The first argument passed to
 * run_child picks the child's behaviour, and the tests compare the captured bytes with what that
 * mode writes. Timed tests use a steady clock with generous upper bounds. Tests that leave a
 * grandchild running must end it themselves through end_holder.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "util/unicode_text.h"
#include "win/command_runner.h"
#include "win/process_capture.h"
#include "win/win_text.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string child_path() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string path = wide_to_string(self, n);
  // Keeps the folder with its backslash, so the child program must lie beside the test program.
  path.erase(path.find_last_of('\\') + 1);
  return path + "command_runner_child.exe";
}

std::optional<CapturedOutput> run_child(std::vector<std::string> arguments, std::chrono::milliseconds limit = 15000ms) {
  return run_captured(child_path(), arguments, limit);
}

// An id that can no longer be opened counts as ended. Otherwise it waits up to two seconds,
// because a terminated process may take a moment to finish.
bool process_has_ended(std::uint32_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return true;
  const bool ended = WaitForSingleObject(process, 2000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

TEST(RunCaptured, PassesArgumentsExactly) {
  const std::vector<std::string> arguments = {"plain", "", "two words", "quote\"inside", "trailing\\",
                                              "dir with space\\", "\xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9"};
  std::vector<std::string> command = {"echo-args"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const auto result = run_child(command);
  ASSERT_TRUE(result);
  std::string expected;
  // The child prints one bracketed line per argument, which makes the empty one and trailing
  // backslashes visible; the mode itself is not echoed.
  for (const std::string& a : arguments) expected += "[" + a + "]\n";
  EXPECT_EQ(result->stdout_bytes, expected);
  EXPECT_EQ(result->stderr_bytes, "");
  EXPECT_FALSE(result->timed_out);
  EXPECT_EQ(result->exit_code, 0u);
}

TEST(RunCommandText, ReturnsStandardOutputOrStandardErrorWhenItIsBlank) {
  // The text is returned although the exit code is 3.
  EXPECT_EQ(run_command_text(child_path(), {"exit", "3"}, 15000ms), "bye\n");
  EXPECT_EQ(run_command_text(child_path(), {"blank-stdout"}, 15000ms), "only on stderr\r\n");
  EXPECT_EQ(run_command_text(child_path(), {"utf16"}, 15000ms), "\xE4\xB8\xAD\xE6\x96\x87\r\n");
}

TEST(RunCaptured, KeepsTheExitCode) {
  const auto result = run_child({"exit", "3"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_code, 3u);
}

TEST(RunCaptured, DrainsBothPipesSoALargeStandardErrorCannotStallTheChild) {
  const auto start = Clock::now();
  const auto result = run_child({"stderr-first", "1048576"});
  ASSERT_TRUE(result);
  // Well under the 15 second limit, so a stalled child could not pass by being ended at its limit.
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_FALSE(result->timed_out);
  EXPECT_EQ(result->stderr_bytes, std::string(1 << 20, 'e'));
  EXPECT_EQ(result->stdout_bytes, "stdout after stderr\n");
  EXPECT_EQ(run_command_text(child_path(), {"stderr-first", "1048576"}, 15000ms), "stdout after stderr\n");
}

TEST(RunCaptured, CollectsLargeInterleavedOutputOnBothPipes) {
  const auto result = run_child({"both-large", "4194304"});
  ASSERT_TRUE(result);
  // 4194304 is 4 << 20, sent as 1024 blocks on each pipe. Comparing whole strings shows lost bytes
  // as well as bytes that land in the wrong stream.
  EXPECT_EQ(result->stdout_bytes, std::string(4 << 20, 'o'));
  EXPECT_EQ(result->stderr_bytes, std::string(4 << 20, 'e'));
}

TEST(RunCaptured, GivesTheChildNulAsStandardInput) {
  const auto result = run_child({"read-stdin"}, 5000ms);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->timed_out);
  EXPECT_EQ(result->stdout_bytes, "stdin bytes: 0\n");
}

TEST(RunCaptured, MissingProgramGivesNothing) {
  // A program that cannot be started gives no result at all here, while the text form gives an
  // empty string.
  EXPECT_FALSE(run_captured("C:\\no\\such\\folder\\program.exe", {"x"}, 1000ms));
  EXPECT_EQ(run_command_text("C:\\no\\such\\folder\\program.exe", {"x"}, 1000ms), "");
  EXPECT_EQ(run_command_text("", {}, 1000ms), "");
}

TEST(RunCaptured, EndsAChildThatNeverExitsAtTheTimeLimitAndKeepsItsOutput) {
  const auto start = Clock::now();
  const auto result = run_child({"hang"}, 1500ms);
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->timed_out);
  EXPECT_EQ(result->stdout_bytes, "started\n");
  // The lower bound shows the child was left to run until its limit; the 100 ms below 1500 allow
  // for timer tolerance.
  EXPECT_GE(elapsed, 1400ms);
  EXPECT_LT(elapsed, 8s);
  EXPECT_TRUE(process_has_ended(result->process_id));
}

TEST(RunCaptured, EndsAChildThatNeverStopsWritingAtTheTimeLimit) {
  const auto start = Clock::now();
  const auto result = run_child({"spew"}, 1500ms);
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->timed_out);
  EXPECT_FALSE(result->stdout_bytes.empty());
  // How much arrives before the limit varies, so only the content is checked: nothing but the
  // letter s.
  EXPECT_EQ(result->stdout_bytes.find_first_not_of('s'), std::string::npos);
  EXPECT_LT(elapsed, 4s);  // reading what keeps coming does not extend the limit
  EXPECT_TRUE(process_has_ended(result->process_id));
}

void end_holder(const std::string& output) {
  ASSERT_EQ(output.rfind("holder ", 0), 0u) << output.substr(0, 80);
  // The id starts after the 7 characters of the prefix, and stoul stops at the first non-digit, so
  // the line end and whatever follows do no harm.
  const DWORD holder = std::stoul(output.substr(7));
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, holder)) {
    TerminateProcess(h, 0);
    CloseHandle(h);
  }
}

TEST(RunCaptured, AGrandchildHoldingThePipesDoesNotHoldTheResult) {
  const auto start = Clock::now();
  // The holder keeps the write ends of both pipes open after the child has exited, so waiting for
  // end of file would use up the whole 15 seconds.
  const auto result = run_child({"spawn-holder"}, 15000ms);
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->timed_out);
  EXPECT_LT(elapsed, 5s);
  end_holder(result->stdout_bytes);
}

TEST(RunCaptured, AGrandchildThatKeepsWritingIsReadNoLongerThanTheTimeLimit) {
  const auto start = Clock::now();
  const auto result = run_child({"spawn-holder", "spew"}, 1500ms);
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->timed_out);  // the child itself ended in time
  // The pipes never run dry here, so the child's exit alone cannot tell the reader when to stop;
  // the time limit has to.
  EXPECT_LT(elapsed, 4s);
  end_holder(result->stdout_bytes);
}

TEST(RunCaptured, ChildInheritsOnlyItsOwnHandles) {
  // The event is made inheritable on purpose: a plain "inherit everything" start would hand it to
  // the child, which then reports it as inherited.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const auto value = std::to_string(reinterpret_cast<ULONG_PTR>(event));
  const auto result = run_child({"check-handle", value});
  // Closed only after the run, so the handle is valid in this process while the child is created.
  CloseHandle(event);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stdout_bytes, "not inherited\n");
}

TEST(RunNetsh, StartsTheSystemCopyAndReturns) {
  const std::string path = system_program_path("netsh.exe");
  ASSERT_FALSE(path.empty());
  // Compared in lower case because the system folder may be spelled with capitals.
  EXPECT_EQ(to_lower_unicode(path.substr(path.size() - std::string("\\system32\\netsh.exe").size())),
            "\\system32\\netsh.exe");
  const auto start = Clock::now();
  (void)run_netsh("wlan", "show", "interfaces");  // Wine's netsh is a stub; it must only come back
  EXPECT_LT(Clock::now() - start, 16s);
}

}  // namespace
}  // namespace qv
