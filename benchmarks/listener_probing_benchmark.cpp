// The listener probing of 100 local listeners with the real probes, against
// listeners this program opens on 127.0.0.1 that never answer, answer with
// garbage, or close at once. The figure to compare is "pool_bound_ms": the
// worker pool's time for the two runs when every probe costs its full limit,
// ceil(72 / workers) × 140 ms + ceil(36 / workers) × 180 ms.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "facts/local_proxy_listeners.h"
#include "parallel/pmap.h"
#include "probe/socket.h"
#include "util/ip_address.h"

namespace {

enum Behaviour { kSilent = 0, kGarbage = 1, kCloseAtOnce = 2 };

// 100 listeners on 127.0.0.1. Silent ones are never accepted from: the
// system completes the handshake and the probe waits for an answer that
// never comes. The others are served by one polling thread.
class LoopbackListeners {
 public:
  LoopbackListeners(int count, Behaviour behaviour) : behaviour_(behaviour) {
    for (int i = 0; i < count; ++i) {
      qv::Socket s = qv::listen_on(qv::SocketEndpoint{*qv::parse_ip_literal("127.0.0.1"), 0, 0}, 64);
      ports_.push_back(qv::socket_local_address(s)->port);
      sockets_.push_back(std::move(s));
    }
    if (behaviour_ != kSilent) thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackListeners() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<std::uint16_t>& ports() const { return ports_; }

 private:
  void serve() {
    std::vector<pollfd> fds;
    for (const qv::Socket& s : sockets_) fds.push_back(pollfd{s.native(), POLLIN, 0});
    static const char kGarbageBytes[] = "\x16\x03\x01\x02\x00garbage\r\n\r\n";
    while (!stopping_) {
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (pollfd& entry : fds) {
        if (!(entry.revents & POLLIN)) continue;
        const int client = ::accept(entry.fd, nullptr, nullptr);
        if (client < 0) continue;
        if (behaviour_ == kGarbage) (void)!::send(client, kGarbageBytes, sizeof kGarbageBytes - 1, MSG_NOSIGNAL);
        ::close(client);
      }
    }
  }

  Behaviour behaviour_;
  std::vector<qv::Socket> sockets_;
  std::vector<std::uint16_t> ports_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// 100 listeners of "proxy-helper" processes: each eligible and with a
// signal, so both budgets fill (72 SOCKS5, then 36 HTTP CONNECT).
qv::Facts facts_for(const std::vector<std::uint16_t>& ports) {
  qv::Facts facts;
  std::uint32_t pid = 2000;
  for (std::uint16_t port : ports) {
    facts.processes_by_pid[pid] = qv::ProcessEntry{"proxy-helper", "", "", pid};
    facts.tcp_listeners.push_back(qv::TcpSocketEntry{"127.0.0.1", "0.0.0.0", qv::kTcpStateListen, pid, port, 0});
    ++pid;
  }
  facts.tcp_connections = facts.tcp_listeners;
  return facts;
}

void BM_ProbeHundredListeners(benchmark::State& state) {
  const auto behaviour = static_cast<Behaviour>(state.range(0));
  LoopbackListeners listeners(100, behaviour);
  const std::vector<qv::ListenerCandidate> sorted = qv::rank_local_proxy_listeners(facts_for(listeners.ports()));
  std::size_t probed = 0;
  for (auto _ : state) {
    const qv::ListenerProbeOutcomes outcomes = qv::probe_local_proxy_listeners(sorted);
    probed = 0;
    for (const auto& [key, outcome] : outcomes) probed += outcome.socks5_probed + outcome.connect_probed;
    benchmark::DoNotOptimize(outcomes);
  }
  const double workers = qv::worker_count();
  const auto rounds = [workers](double n) {
    return static_cast<double>(static_cast<long>((n + workers - 1) / workers));
  };
  state.counters["workers"] = workers;
  state.counters["probes"] = static_cast<double>(probed);
  state.counters["pool_bound_ms"] = rounds(72) * 140 + rounds(36) * 180;
}
BENCHMARK(BM_ProbeHundredListeners)
    ->ArgName("behaviour")
    ->Arg(kSilent)
    ->Arg(kGarbage)
    ->Arg(kCloseAtOnce)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
