/*
 * Runs pmap over small integer lists and checks result order, thread count, progress counts, stack
 * size, move-only results and the exit after a failed item. The processor count is set in the fake
 * system state through set_processors, so the expected number of workers does not depend on the
 * machine. Thread and progress counters run on across tests, hence the comparisons of values from
 * before and after a call. Callbacks that must overlap wait on a condition variable for at most
 * ten seconds, so a broken run fails instead of hanging.
 */
#include "parallel/pmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "parallel/progress.h"
#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The process-wide line exists but is not drawn, as with --no-progress.
class DisabledProgressLine : public testing::Environment {
 public:
  void SetUp() override { progress_init(false); }
};
// Registered while statics are initialised, so SetUp runs before the first test. GoogleTest owns
// the object and deletes it.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new DisabledProgressLine);

std::vector<int> numbers(int n) {
  std::vector<int> out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = i;
  return out;
}

void set_processors(std::uint32_t n) {
  std::lock_guard lock(fake::state_mutex());
  fake::state().processors = n;
}

class PmapTest : public testing::Test {
 protected:
  void SetUp() override { set_processors(8); }  // 16 workers
};

TEST(WorkerCount, IsTwiceTheProcessorsClampedToFourAndTwentyFour) {
  struct Case {
    std::uint32_t processors;
    std::uint32_t workers;
  };
  // Doubling applies between the bounds: 3 processors give 6 workers, 1 would give 2 and is raised
  // to 4, 64 would give 128 and is lowered to 24. A count of 0 is a case of its own with 8
  // workers, not the lower bound.
  const Case cases[] = {{0, 8},   {1, 4},   {2, 4},   {3, 6},   {8, 16},
                        {11, 22}, {12, 24}, {64, 24}, {std::numeric_limits<std::uint32_t>::max(), 24}};
  for (const Case& c : cases) EXPECT_EQ(worker_count_for(c.processors), c.workers) << c.processors;
  set_processors(16);
  EXPECT_EQ(worker_count(), 24u);
  set_processors(0);
  EXPECT_EQ(worker_count(), 8u);
  set_processors(8);
}

// This needs all eight items running at once, which the fixture's 16 workers allow. Item 7 waits
// for 0 finished items and goes first; item 0 waits for 7 and goes last.
TEST_F(PmapTest, ReturnsResultsInInputOrderWhenItemsFinishInReverse) {
  const int n = 8;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> finish_order;
  const auto results = pmap(
      numbers(n),
      [&](const int& i) {
        std::unique_lock lock(mutex);
        // Item i finishes only after every later item has finished.
        changed.wait_for(lock, 10s, [&] { return static_cast<int>(finish_order.size()) == n - 1 - i; });
        finish_order.push_back(i);
        changed.notify_all();
        return std::to_string(i * 10);
      },
      "reverse");
  EXPECT_EQ(finish_order, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(results, (std::vector<std::string>{"0", "10", "20", "30", "40", "50", "60", "70"}));
}

// Measures how many items run at the same moment: each item waits until the
// expected number ran together (or gives up after a while), then lingers so
// that any thread beyond the expected number would show up as well.
struct ConcurrencyProbe {
  explicit ConcurrencyProbe(std::size_t expected_threads) : expected(expected_threads) {}

  std::size_t expected;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t active = 0;
  std::size_t peak = 0;

  int run(int value) {
    std::unique_lock lock(mutex);
    ++active;
    peak = std::max(peak, active);
    changed.notify_all();
    // The wait looks at peak, which never falls, and not at active, which drops as soon as the
    // first item leaves. Items that start after the peak was reached pass straight through.
    changed.wait_for(lock, 10s, [&] { return peak >= expected; });
    // The lock is given up during the pause so that surplus threads can enter and raise peak.
    lock.unlock();
    std::this_thread::sleep_for(20ms);
    lock.lock();
    --active;
    return value;
  }
};

TEST_F(PmapTest, RunsMinOfItemsWorkerCountAndCapThreadsAtOnce) {
  struct Case {
    std::uint32_t processors;
    int items;
    std::optional<std::uint32_t> cap;
    std::size_t threads;
  };
  // The expected number is the smallest of items, workers and cap: 20 items, 16 workers and a cap
  // of 8 give 8. If it were set too high, the items would sit out the ten-second wait before the
  // checks fail.
  const Case cases[] = {
      {8, 5, std::nullopt, 5},    // fewer items than workers
      {8, 50, std::nullopt, 16},  // 2 x 8 processors
      {16, 50, std::nullopt, 24}, // the upper bound
      {1, 10, std::nullopt, 4},   // the lower bound
      {0, 20, std::nullopt, 8},   // processor count unknown
      {8, 20, 8u, 8},             // the "mihomo API" cap
      {8, 3, 8u, 3},
      {8, 4, 0u, 1},              // a cap of 0 still runs the items
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.processors << " processors, " << c.items << " items");
    set_processors(c.processors);
    ConcurrencyProbe probe(c.threads);
    const std::uint64_t started_before = pmap_threads_started();
    const auto results = pmap(numbers(c.items), [&](const int& i) { return probe.run(i); }, "concurrency", c.cap);
    // Threads started and peak are checked separately: the first would show extra threads that
    // never got an item, the second threads that did not overlap.
    EXPECT_EQ(pmap_threads_started() - started_before, c.threads);
    EXPECT_EQ(probe.peak, c.threads);
    EXPECT_EQ(results, numbers(c.items));
  }
}

// An empty list must leave both progress counts alone, not only the total, since the whole pair is
// compared.
TEST_F(PmapTest, EmptyListStartsNoThreadAndLeavesTheTotal) {
  const auto before = progress_counts();
  ASSERT_TRUE(before);
  const std::uint64_t started_before = pmap_threads_started();
  bool called = false;
  const auto results = pmap(std::vector<int>{}, [&](const int&) { return called = true; }, "empty");
  EXPECT_TRUE(results.empty());
  EXPECT_FALSE(called);
  EXPECT_EQ(pmap_threads_started(), started_before);
  EXPECT_EQ(progress_counts(), before);
}

// One item needs one thread, and 50 items are shared by 16, so the second round also shows that
// ticks follow items and not threads.
TEST_F(PmapTest, EveryItemAddsToTheTotalAndTicksOnceWhileTheLineIsOff) {
  for (int n : {1, 50}) {
    const ProgressCounts before = *progress_counts();
    const std::uint64_t started_before = pmap_threads_started();
    const auto results = pmap(numbers(n), [](const int& i) { return i * 2; }, "ticks");
    const ProgressCounts after = *progress_counts();
    EXPECT_EQ(after.total - before.total, static_cast<std::uint64_t>(n));
    EXPECT_EQ(after.done - before.done, static_cast<std::uint64_t>(n));
    EXPECT_EQ(pmap_threads_started() - started_before, std::min<std::uint64_t>(n, 16));
    ASSERT_EQ(results.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)], i * 2);
  }
}

TEST_F(PmapTest, HoldsNoLockWhileItemsRun) {
  // Every item waits for all the others: this finishes only when all of
  // them run at the same time, with no lock of pmap's taken around them.
  const std::size_t k = worker_count();
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t arrivals = 0;
  const auto results = pmap(
      numbers(static_cast<int>(k)),
      [&](const int&) {
        std::unique_lock lock(mutex);
        ++arrivals;
        arrived.notify_all();
        // The result is false if the others did not arrive in time, so a lock held around the
        // callback shows up as a count below k.
        return arrived.wait_for(lock, 10s, [&] { return arrivals == k; });
      },
      "barrier");
  EXPECT_EQ(std::count(results.begin(), results.end(), true), static_cast<long>(k));
}

TEST_F(PmapTest, WorkersHaveTwoMebibyteStacks) {
  const auto sizes = pmap(
      numbers(3),
      [](const int&) -> std::size_t {
#ifdef _WIN32
        ULONG_PTR low = 0, high = 0;
        GetCurrentThreadStackLimits(&low, &high);
        return static_cast<std::size_t>(high - low);
#else
        pthread_attr_t attributes;
        std::size_t size = 0;
        // If the query fails, size stays 0 and the lower bound below reports it.
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
          pthread_attr_getstacksize(&attributes, &size);
          pthread_attr_destroy(&attributes);
        }
        return size;
#endif
      },
      "stacks");
  for (std::size_t size : sizes) {
    // 2 << 20 is 2097152 bytes. The size is checked as a range, so a stack somewhat larger than 2
    // MiB still passes.
    EXPECT_GE(size, std::size_t{2} << 20);
    EXPECT_LT(size, std::size_t{8} << 20);  // not a default 8 MiB stack
  }
}

// unique_ptr has no copy constructor, so a copy of a result anywhere inside pmap would already
// stop this from compiling.
TEST_F(PmapTest, MovesResultsThatCannotBeCopied) {
  const auto results = pmap(numbers(4), [](const int& i) { return std::make_unique<int>(i + 1); }, "move-only");
  ASSERT_EQ(results.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*results[static_cast<std::size_t>(i)], i + 1);
}

TEST(PmapDeathTest, AMissingResultEndsTheProcessWithPmapSlot) {
  // The "threadsafe" style starts the test program anew for the child instead of only forking,
  // which matters in a process where threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_processors(8);
        pmap(numbers(6),
             [](const int& i) {
               // Item 3 leaves no result behind. The child must then end with code 70 and "pmap
               // slot" on standard error, rather than return a list with a gap.
               if (i == 3) throw std::runtime_error("item failed");
               return i;
             },
             "fault");
      },
      testing::ExitedWithCode(70), "pmap slot");
}

}  // namespace
}  // namespace qv
