// The parallel map: one per-item function over a list on short-lived worker
// threads, results in input order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "parallel/progress.h"
#include "util/fault.h"

namespace qv {

// 2 × logical processors, clamped to 4..24; 8 when the count is unknown.
std::uint32_t worker_count();
std::uint32_t worker_count_for(std::uint32_t logical_processors);

namespace pmap_detail {

// Starts count threads with 2 MiB stacks, each running body(context), and
// joins them all before returning. A thread that cannot be started or
// joined ends the process ("failed to spawn thread", "failed to join
// thread").
void run_scoped_workers(std::size_t count, void (*body)(void*) noexcept, void* context);

}  // namespace pmap_detail

// Worker threads pmap has started in this process so far (for tests).
std::uint64_t pmap_threads_started();

// Applies per_item to every item on min(items, worker_count, cap) threads
// and returns the results in item order. Adds the item count to the
// progress total before any worker starts and ticks once per finished item.
// Each worker takes the next index from a shared counter, computes without
// any lock, stores the result under the run's results mutex and ticks after
// releasing it. per_item is called concurrently and must not touch shared
// mutable state. A result missing after the join (per_item threw) ends the
// process with "pmap slot".
template <typename T, typename F>
auto pmap(const std::vector<T>& items, F&& per_item, std::string_view label,
          std::optional<std::uint32_t> cap = std::nullopt) -> std::vector<std::invoke_result_t<F&, const T&>> {
  using R = std::invoke_result_t<F&, const T&>;
  const std::size_t n = items.size();
  progress_add_total(n);
  if (n == 0) return {};
  std::size_t threads = std::min<std::size_t>(n, worker_count());
  if (cap) threads = std::min<std::size_t>(threads, *cap);
  threads = std::max<std::size_t>(threads, 1);  // a cap of 0 still runs the items

  std::vector<std::optional<R>> slots(n);
  std::mutex results_mutex;
  std::atomic<std::size_t> next_index{0};
  auto work = [&]() noexcept {
    for (;;) {
      const std::size_t i = next_index.fetch_add(1, std::memory_order_seq_cst);
      if (i >= n) return;
      std::optional<R> result;
      try {
        result.emplace(std::invoke(per_item, items[i]));
      } catch (...) {
        continue;  // the empty slot ends the run as a fault after the join
      }
      {
        std::lock_guard lock(results_mutex);
        slots[i] = std::move(*result);
      }
      progress_tick(label);
    }
  };
  pmap_detail::run_scoped_workers(
      threads, [](void* context) noexcept { (*static_cast<decltype(work)*>(context))(); }, &work);

  std::vector<R> results;
  results.reserve(n);
  for (auto& slot : slots) {
    if (!slot) fatal_fault("pmap slot");
    results.push_back(std::move(*slot));
  }
  return results;
}

}  // namespace qv
