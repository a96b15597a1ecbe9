/*
 * Supplies pmap with its thread count and its threads. run_scoped_workers gives every thread the
 * same body and context and blocks until all have ended, so the context may live on the caller's
 * stack; dividing the work is left to the body.
 */
#include "parallel/pmap.h"

#include <pthread.h>

#include "win/system.h"

namespace qv {

std::uint32_t worker_count_for(std::uint32_t logical_processors) {
  // An unknown count of 0 is taken as 4 and gives 8; 1 gives 4, 6 gives 12 and 16 gives 24.
  // Doubling in 64 bits cannot wrap.
  const std::uint64_t n = logical_processors == 0 ? 4 : logical_processors;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(2 * n, 4, 24));
}

std::uint32_t worker_count() { return worker_count_for(logical_processor_count()); }

namespace {

constexpr std::size_t kWorkerStackBytes = 2u << 20;

std::atomic<std::uint64_t> g_threads_started{0};

struct WorkerStart {
  void (*body)(void*) noexcept;
  void* context;
};

extern "C" void* pmap_worker_entry(void* start) {
  const auto* s = static_cast<const WorkerStart*>(start);
  s->body(s->context);
  return nullptr;
}

}  // namespace

std::uint64_t pmap_threads_started() { return g_threads_started.load(); }

namespace pmap_detail {

void run_scoped_workers(std::size_t count, void (*body)(void*) noexcept, void* context) {
  // pthreads rather than std::thread, which cannot set a stack size; glibc
  // and mingw-w64's winpthreads both honour the attribute.
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) fatal_fault("failed to spawn thread");
  if (pthread_attr_setstacksize(&attributes, kWorkerStackBytes) != 0) fatal_fault("failed to spawn thread");
  // One record on this frame serves all threads, so the function must not return before the joins
  // below are done.
  const WorkerStart start{body, context};
  std::vector<pthread_t> pool;
  pool.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    pthread_t thread;
    if (pthread_create(&thread, &attributes, pmap_worker_entry, const_cast<WorkerStart*>(&start)) != 0)
      fatal_fault("failed to spawn thread");
    g_threads_started.fetch_add(1);
    pool.push_back(thread);
  }
  pthread_attr_destroy(&attributes);
  for (pthread_t thread : pool)
    if (pthread_join(thread, nullptr) != 0) fatal_fault("failed to join thread");
}

}  // namespace pmap_detail

}  // namespace qv
