/*
 * Checks the progress line and the timing lines, first as plain strings from progress_line and
 * timing_line, then as the output that ticks, clears and marks send to standard error. Most
 * progress tests use a ProgressState of their own, which starts disabled with a total of 14, so
 * counts do not leak between them. Output is caught in two ways: GoogleTest's capture for the
 * joined text, and StderrWrites where the number of separate writes matters. Timing steps get
 * made-up time points, and only the last test uses the real clock.
 */
#include "parallel/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "tests/fake_win/fake_win.h"
#include "util/unicode_text.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLine, DrawsBarPercentAndLabelPaddedToOneHundred) {
  struct Case {
    std::uint64_t done;
    std::uint64_t total;
    std::string label;
    std::string line;  // before padding
  };
  // The bar has 24 cells, and cells and percent are both rounded down: 13 of 14 gives 22.28 and
  // 92.86, drawn as 22 cells and 92%. A total of 0 acts like 1, so 0 done is 0% and 1 done is
  // 100%.
  const Case cases[] = {
      {1, 14, "building topology", "  [#-----------------------]   7%  building topology"},
      {0, 14, "start", "  [------------------------]   0%  start"},
      {13, 14, "x", "  [######################--]  92%  x"},
      {14, 14, "end", "  [########################] 100%  end"},
      {20, 14, "over", "  [########################] 100%  over"},  // never above 100
      {0, 0, "none", "  [------------------------]   0%  none"},
      {1, 0, "one of none", "  [########################] 100%  one of none"},
      {5, 1, "", "  [########################] 100%  "},
      {63, 65, "ping cache", "  [#######################-]  96%  ping cache"},
  };
  for (const Case& c : cases) {
    const std::string line = progress_line(c.done, c.total, c.label);
    EXPECT_EQ(line, c.line + std::string(100 - c.line.size(), ' '));
    EXPECT_EQ(line.size(), 100u);
  }
}

TEST(ProgressLine, PadsByCodePointsAndNeverCuts) {
  const std::string chinese = "\xE6\xB8\xB2\xE6\x9F\x93\xE6\x8A\xA5\xE5\x91\x8A";  // four CJK characters
  const std::string line = progress_line(2, 14, chinese);
  EXPECT_EQ(code_point_count(line), 100u);
  // The part before the label takes 35 columns. The four characters fill 12 bytes but count as 4,
  // which leaves 61 spaces; padding by bytes would add only 53.
  EXPECT_EQ(line, "  [###---------------------]  14%  " + chinese + std::string(100 - 35 - 4, ' '));
  // 35 + 65 is exactly 100, so no padding is added. One more character makes 101, and the line is
  // left long.
  EXPECT_EQ(progress_line(2, 14, std::string(65, 'a')).size(), 100u);
  EXPECT_EQ(progress_line(2, 14, std::string(66, 'a')), "  [###---------------------]  14%  " + std::string(66, 'a'));
}

TEST(ProgressTick, DrawsOneCarriageReturnLineWhenEnabled) {
  ProgressState state;
  state.enabled = true;
  testing::internal::CaptureStderr();
  progress_tick(state, "building topology");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r" + progress_line(1, 14, "building topology"));

  // The total grows from 14 to 24 while the done count carries on, so the next tick draws 2 of 24.
  progress_add_total(state, 10);
  testing::internal::CaptureStderr();
  progress_tick(state, "ping cache");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r" + progress_line(2, 24, "ping cache"));

  testing::internal::CaptureStderr();
  // Clearing overwrites the line with 100 blanks and returns to its start, leaving the cursor
  // where the next output should begin.
  progress_clear(state);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r" + std::string(100, ' ') + "\r");
}

// Standard error redirected to a channel that keeps write boundaries (a
// message-mode pipe, a sequenced-packet socket): every write arrives as one
// message.
class StderrWrites {
 public:
  // Anything still buffered is flushed to the old target first, so it cannot turn up as a message
  // here. The old descriptor is then saved for restore().
  StderrWrites() {
    std::fflush(stderr);
    saved_ = dup_fd(2);
#ifdef _WIN32
    const std::wstring name = L"\\\\.\\pipe\\quorvel-stderr-writes-" + std::to_wstring(GetCurrentProcessId());
    // The inbound buffer of 64 KiB holds the messages until messages() reads them. Nothing reads
    // while the test writes, so a write that did not fit would block.
    server_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0,
                               1 << 16, 0, nullptr);
    HANDLE client = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(client), _O_BINARY);
    _dup2(fd, 2);
    // Descriptor 2 now has its own duplicate of the write end; closing this one leaves it as the
    // sole holder.
    _close(fd);
#else
    int pair[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair);
    reader_ = pair[0];
    dup2(pair[1], 2);
    close(pair[1]);
#endif
  }
  ~StderrWrites() {
    // Standard error is put back before the reading end closes, so that no later write goes to a
    // channel without a reader. After messages() this call does nothing.
    restore();
#ifdef _WIN32
    CloseHandle(server_);
#else
    close(reader_);
#endif
  }

  // Returns the messages written so far and ends the redirection.
  std::vector<std::string> messages() {
    std::fflush(stderr);
    std::vector<std::string> out;
    char buffer[1 << 16];
    for (;;) {
#ifdef _WIN32
      DWORD available = 0;
      // The write end is still open, so a plain read on an empty pipe would wait forever. Peeking
      // first ends the loop once nothing is left.
      if (!PeekNamedPipe(server_, nullptr, 0, nullptr, &available, nullptr) || available == 0) break;
      DWORD got = 0;
      if (!ReadFile(server_, buffer, sizeof buffer, &got, nullptr)) break;
      out.emplace_back(buffer, got);
#else
      // MSG_DONTWAIT does the same for the socket: recv returns -1 when the queue is empty.
      const ssize_t got = recv(reader_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) break;
      out.emplace_back(buffer, static_cast<std::size_t>(got));
#endif
    }
    restore();
    return out;
  }

 private:
  static int dup_fd(int fd) {
#ifdef _WIN32
    return _dup(fd);
#else
    return dup(fd);
#endif
  }
  void restore() {
    if (saved_ < 0) return;
    // The flush must come before descriptor 2 is switched back, or buffered text would land on the
    // real standard error.
    std::fflush(stderr);
#ifdef _WIN32
    _dup2(saved_, 2);
    _close(saved_);
#else
    dup2(saved_, 2);
    close(saved_);
#endif
    // Marks the redirection as ended, so a second call returns early and does not close the
    // descriptor twice.
    saved_ = -1;
  }

  int saved_ = -1;
#ifdef _WIN32
  HANDLE server_ = INVALID_HANDLE_VALUE;
#else
  int reader_ = -1;
#endif
};

TEST(ProgressTick, DrawsAndClearsWithOneWriteEach) {
  ProgressState state;
  state.enabled = true;
  StderrWrites writes;
  progress_tick(state, "building topology");  // "\r" and 100 characters: an odd length
  // 35 + 70 gives a line of 105 characters, so a line beyond the padded width must also go out in
  // one write.
  progress_tick(state, std::string(70, 'x'));
  progress_clear(state);
  EXPECT_EQ(writes.messages(), (std::vector<std::string>{"\r" + progress_line(1, 14, "building topology"),
                                                         "\r" + progress_line(2, 14, std::string(70, 'x')),
                                                         "\r" + std::string(100, ' ') + "\r"}));
}

TEST(ProgressTick, CountsButWritesNothingWhenDisabled) {
  ProgressState state;
  testing::internal::CaptureStderr();
  progress_tick(state, "a");
  progress_tick(state, "b");
  progress_add_total(state, 3);
  progress_clear(state);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(state.done.load(), 2u);
  // 14 from the start plus the 3 added: a disabled state still counts.
  EXPECT_EQ(state.total.load(), 17u);
}

TEST(ProgressTick, ConcurrentTicksNeverInterleaveOrLoseCounts) {
  ProgressState state;
  state.enabled = true;
  state.total = 400;
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) progress_tick(state, "probe");
    });
  for (auto& thread : threads) thread.join();
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(state.done.load(), 400u);
  // 400 draws, each "\r" and a whole line of one of the counts.
  std::set<std::string> lines;
  for (std::uint64_t d = 1; d <= 400; ++d) lines.insert(progress_line(d, 400, "probe"));
  std::size_t draws = 0;
  std::size_t at = 0;
  // Cuts the output at each "\r". A torn or mixed draw would leave a piece that matches none of
  // the expected lines, or change the number of draws.
  while (at < out.size()) {
    ASSERT_EQ(out[at], '\r');
    const std::size_t next = out.find('\r', at + 1);
    const std::string line = out.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    EXPECT_TRUE(lines.count(line)) << line;
    ++draws;
    at = next == std::string::npos ? out.size() : next;
  }
  EXPECT_EQ(draws, 400u);
  // The last draw must show the full count. If a thread could count first and draw later, an older
  // count might end up on screen.
  EXPECT_EQ(out.substr(out.size() - 100), progress_line(400, 400, "probe"));
}

TEST(TimingLine, AlignsLabelAndNumbers) {
  EXPECT_EQ(timing_line("adapters+pnp+routes", 0, 0),
            "  [timing] adapters+pnp+routes              0 ms   (total       0 ms)\n");
  EXPECT_EQ(timing_line("collect", 1234, 98765),
            "  [timing] collect                       1234 ms   (total   98765 ms)\n");
  EXPECT_EQ(timing_line(std::string(26, 'x'), 5, 6),
            "  [timing] " + std::string(26, 'x') + "       5 ms   (total       6 ms)\n");
  // The label is padded to 26 columns and the numbers to 7 after one space. Longer ones push the
  // rest to the right and are not cut.
  EXPECT_EQ(timing_line(std::string(30, 'y'), 12345678, 123456789),
            "  [timing] " + std::string(30, 'y') + " 12345678 ms   (total 123456789 ms)\n");
  const std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC";  // two CJK characters take two columns of 26
  EXPECT_EQ(timing_line(cjk, 1, 1), "  [timing] " + cjk + std::string(24, ' ') + "       1 ms   (total       1 ms)\n");
}

TEST(TimingStep, MeasuresFromThePreviousMarkAndTheFirst) {
  TimingState state;
  const TimingClock::time_point t0{std::chrono::seconds(1000)};
  auto step = [&](std::string_view label, TimingClock::duration offset) {
    // timing_step is called with last_lock held, as it reads and updates the marks kept in state.
    std::lock_guard lock(state.last_lock);
    return timing_step(state, label, t0 + offset);
  };
  EXPECT_EQ(step("first", 0ms), timing_line("first", 0, 0));
  EXPECT_EQ(step("second", 1500ms + 999us), timing_line("second", 1500, 1500));  // truncated
  // 2000 ms less 1500.999 ms is 499.001 ms, shown as 499. Had the previous mark been stored in
  // whole milliseconds, this would read 500.
  EXPECT_EQ(step("third", 2000ms), timing_line("third", 499, 2000));
  // A clock that runs backwards gives a step of 0, while the total is still measured from the
  // first mark. On the next line the total would be negative and is held at 0 too.
  EXPECT_EQ(step("clock went back", 1000ms), timing_line("clock went back", 0, 1000));
  EXPECT_EQ(step("before the start", -5ms), timing_line("before the start", 0, 0));
}

TEST(TimingMark, PrintsOnlyWithQuorvelTimingAndStartsAtZero) {
  fake::reset();
  testing::internal::CaptureStderr();
  timing_mark("not shown");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  {
    std::lock_guard lock(fake::state_mutex());
    fake::state().env["QUORVEL_TIMING"] = "";  // an empty value counts as set
  }
  testing::internal::CaptureStderr();
  timing_mark("adapters+pnp+routes");
  std::this_thread::sleep_for(5ms);
  timing_mark("pnp");
  const std::string out = testing::internal::GetCapturedStderr();
  fake::reset();
  const std::string first = timing_line("adapters+pnp+routes", 0, 0);
  ASSERT_GE(out.size(), first.size());
  EXPECT_EQ(out.substr(0, first.size()), first);
  const std::string second = out.substr(first.size());
  // The first 38 characters are 11 of prefix, 26 of padded label and one space. The number after
  // them depends on the real sleep, so only the layout is compared.
  EXPECT_EQ(second.substr(0, 38), "  [timing] pnp                        ");
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1);
  EXPECT_EQ(second.size(), first.size());  // numbers below ten million keep the columns
}

}  // namespace
}  // namespace qv
