// A resolver for tests: answers every A query on UDP port 53 of a private
// loopback address (127.73.x.y natively, 127.0.0.1 under Wine, where only
// one can exist at a time) with one fixed address, or stays silent, and
// counts the queries it received.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace qv::test {

class LoopbackDns {
 public:
  // answer "" makes the server read queries without replying.
  explicit LoopbackDns(std::string answer);
  ~LoopbackDns();
  LoopbackDns(const LoopbackDns&) = delete;
  LoopbackDns& operator=(const LoopbackDns&) = delete;

  bool ok() const { return socket_ != kInvalid; }
  const std::string& address() const { return address_; }  // the resolver text to query
  int queries() const { return queries_.load(); }

 private:
#ifdef _WIN32
  using Handle = std::uintptr_t;
  static constexpr Handle kInvalid = ~Handle(0);
#else
  using Handle = int;
  static constexpr Handle kInvalid = -1;
#endif
  void serve();

  std::string answer_;
  std::string address_;
  Handle socket_ = kInvalid;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

}  // namespace qv::test
