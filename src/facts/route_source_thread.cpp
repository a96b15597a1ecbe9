#include "facts/route_source_thread.h"

#include <system_error>

#include "util/fault.h"

namespace qv {

RouteSourceThread::RouteSourceThread(Probe probe) {
  try {
    thread_ = std::thread([this, probe] {
      // An exception ends the probe without a result (the join gives the
      // empty check) instead of the process.
      try {
        result_ = probe();
      } catch (...) {
      }
    });
  } catch (...) {
    fatal_fault("failed to spawn thread");
  }
}

RouteSourceThread::~RouteSourceThread() {
  if (thread_.joinable()) thread_.join();
}

RouteSourceCheck RouteSourceThread::join() {
  try {
    thread_.join();
  } catch (const std::system_error&) {
    fatal_fault("failed to join thread");
  }
  return result_.value_or(RouteSourceCheck{});
}

}  // namespace qv
