// The parallel map: one per-item function over a list on short-lived worker
// threads, results in input order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "parallel/progress.h"
#include "util/fault.h"

namespace qv {

// 2 × logical processors, clamped to 4..24; 8 when the count is unknown.
std::uint32_t worker_count();
std::uint32_t worker_count_for(std::uint32_t logical_processors);

// Applies per_item to every item on min(items, worker_count, cap) threads
// and returns the results in item order. Adds the item count to the
// progress total before any worker starts and ticks once per finished item.
template <typename T, typename F>
auto pmap(const std::vector<T>& items, F&& per_item, std::string_view label,
          std::optional<std::uint32_t> cap = std::nullopt) -> std::vector<std::invoke_result_t<F&, const T&>> {
  using R = std::invoke_result_t<F&, const T&>;
  const std::size_t n = items.size();
  progress_add_total(n);
  if (n == 0) return {};
  std::size_t threads = std::min<std::size_t>(n, worker_count());
  if (cap) threads = std::min<std::size_t>(threads, *cap);
  if (threads == 0) threads = 1;

  std::vector<std::optional<R>> slots(n);
  std::mutex results_mutex;
  std::atomic<std::size_t> next_index{0};
  const std::string tick_label(label);
  auto worker = [&] {
    for (;;) {
      const std::size_t i = next_index.fetch_add(1);
      if (i >= n) return;
      R result = per_item(items[i]);
      {
        std::lock_guard lock(results_mutex);
        slots[i].emplace(std::move(result));
      }
      progress_tick(tick_label);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      fatal_fault("failed to spawn thread");
    }
  }
  for (auto& thread : pool) thread.join();

  std::vector<R> results;
  results.reserve(n);
  for (auto& slot : slots) {
    if (!slot) fatal_fault("pmap slot");
    results.push_back(std::move(*slot));
  }
  return results;
}

}  // namespace qv
