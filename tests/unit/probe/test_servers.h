// Servers on loopback that the probe tests start in-process: a TCP server
// that records each request and answers through a handler, a UDP server
// that records each datagram, and a listener that plays one scripted answer
// to a fixed-size greeting.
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

// What a scripted listener does once it has read the greeting.
enum class Then { reply, stay_silent, close_at_once };

// One listener on a loopback address that serves one connection at a time:
// it reads the greeting (as many bytes as the probe should send, or what
// came within two seconds), then answers, stays silent or closes at once,
// and records every byte the client sent before it closed its end.
class ScriptedListener {
 public:
  // Port 0: one the system picks.
  ScriptedListener(std::string_view address, std::size_t greeting_size, Then then, std::string reply = "",
                   std::uint16_t port = 0);
  ~ScriptedListener();
  ScriptedListener(const ScriptedListener&) = delete;
  ScriptedListener& operator=(const ScriptedListener&) = delete;

  // False where the address cannot be bound (no ::1 on this machine, or the
  // port is taken).
  bool listening() const { return listener_.valid() && port_ != 0; }
  std::uint16_t port() const { return port_; }
  // The bytes of every finished connection, in order (waits up to 2 s for
  // connections still open).
  std::vector<std::string> received();

 private:
  void run();
  void read_until(const Socket& stream, std::string& bytes, std::size_t size);

  Socket listener_;
  std::uint16_t port_ = 0;
  std::size_t greeting_size_;
  Then then_;
  std::string reply_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::size_t accepted_ = 0, finished_ = 0;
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
