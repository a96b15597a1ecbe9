// The route-source probe on a thread of its own, beside the collector's
// first stages.
#pragma once

#include <optional>
#include <thread>

#include "facts/route_source.h"

namespace qv {

class RouteSourceThread {
 public:
  using Probe = RouteSourceCheck (*)();

  // Starts the probe with the platform's standard stack. A thread that
  // cannot be started ends the process ("failed to spawn thread").
  explicit RouteSourceThread(Probe probe = route_source_probe);
  RouteSourceThread(const RouteSourceThread&) = delete;
  RouteSourceThread& operator=(const RouteSourceThread&) = delete;
  ~RouteSourceThread();

  // Waits for the probe without a time limit and gives its check, or the
  // empty check when it ended without one. A wait that fails ends the
  // process ("failed to join thread").
  RouteSourceCheck join();

 private:
  std::optional<RouteSourceCheck> result_;
  std::thread thread_;
};

}  // namespace qv
