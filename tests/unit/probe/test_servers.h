// Servers on loopback that the probe tests start in-process: a TCP server
// that records each request and answers through a handler, and a UDP server
// that records each datagram.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "probe/socket.h"

namespace qv::testing {

// What a handler gets: the accepted stream, the request bytes read up to the
// first blank line, and the flag that asks it to finish.
struct TcpExchange {
  const Socket& stream;
  const std::string& request;
  const std::atomic<bool>& stopping;
};
using TcpHandler = std::function<void(const TcpExchange&)>;

class TcpTestServer {
 public:
  // Listens on the address and port (0: one the system picks); throws when
  // it cannot.
  explicit TcpTestServer(TcpHandler handler, std::string_view address = "127.0.0.1", bool accept = true,
                         std::uint16_t port = 0);
  ~TcpTestServer();
  TcpTestServer(const TcpTestServer&) = delete;
  TcpTestServer& operator=(const TcpTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() const;

 private:
  void run();

  Socket listener_;
  std::uint16_t port_ = 0;
  TcpHandler handler_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

struct UdpExchange {
  const Socket& socket;
  const std::string& datagram;
  const SocketEndpoint& from;
};
using UdpHandler = std::function<void(const UdpExchange&)>;

class UdpTestServer {
 public:
  explicit UdpTestServer(UdpHandler handler);
  ~UdpTestServer();
  UdpTestServer(const UdpTestServer&) = delete;
  UdpTestServer& operator=(const UdpTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<std::string> datagrams() const;

 private:
  void run();

  Socket socket_;
  std::uint16_t port_ = 0;
  UdpHandler handler_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> datagrams_;
  std::thread thread_;
};

SocketEndpoint loopback_address(std::string_view text, std::uint16_t port = 0);

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
std::uint16_t closed_port();

// Sleeps in short steps until the time passed or the server stops.
void stall(const std::atomic<bool>& stopping, std::chrono::milliseconds how_long);

// Milliseconds since a steady-clock instant.
std::int64_t ms_since(std::chrono::steady_clock::time_point start);

}  // namespace qv::testing
