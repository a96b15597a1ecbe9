/*
 * Runs loopback servers for the probe tests, each on one background thread that takes its
 * connections or datagrams in turn. A constructor binds first, reads the port back from the
 * socket, and starts the thread last, so the thread finds its socket ready. The loops wait in
 * short slices and look at stopping_ between them; a destructor sets that flag and then joins.
 * What the thread records is shared with the test's thread under mutex_, and the accessors hand
 * out copies.
 */
#include "tests/unit/probe/test_servers.h"

#include <algorithm>
#include <stdexcept>

#include "util/ip_address.h"

namespace qv::testing {

SocketEndpoint loopback_address(std::string_view text, std::uint16_t port) {
  auto ip = parse_ip_literal(text);
  if (!ip) throw std::invalid_argument("not an address");
  return SocketEndpoint{*ip, port, 0};
}

std::uint16_t closed_port() {
  Socket probe = listen_on(loopback_address("127.0.0.1"), 1);
  const auto local = socket_local_address(probe);
  if (!local) throw std::runtime_error("no free port");
  return local->port;
}

// The 10 ms steps matter to a handler, which runs on its server's thread: the destructor joins
// that thread and would otherwise wait out the whole pause.
void stall(const std::atomic<bool>& stopping, std::chrono::milliseconds how_long) {
  const auto until = std::chrono::steady_clock::now() + how_long;
  while (!stopping && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::int64_t ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TcpTestServer::TcpTestServer(TcpHandler handler, std::string_view address, bool accept, std::uint16_t port)
    : handler_(std::move(handler)) {
  // Without accepting, connections stay in the queue; a backlog of 1 lets a test fill it with few
  // connects.
  listener_ = listen_on(loopback_address(address, port), accept ? 16 : 1);
  const auto local = socket_local_address(listener_);
  if (!local) throw std::runtime_error("cannot listen");
  port_ = local->port;
  if (accept) thread_ = std::thread([this] { run(); });
}

TcpTestServer::~TcpTestServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> TcpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TcpTestServer::run() {
  while (!stopping_) {
    Socket stream = accept_within(listener_, 20);
    if (!stream.valid()) continue;
    std::string request;
    std::uint8_t chunk[4096];
    const auto start = std::chrono::steady_clock::now();
    // A request that ends early, by a close, the 2 s limit or a stop, is still recorded and handed
    // on as far as it came. A negative count just means another round.
    while (request.find("\r\n\r\n") == std::string::npos && ms_since(start) < 2000 && !stopping_) {
      const std::ptrdiff_t got = receive_some(stream, chunk, sizeof chunk, 50);
      if (got == 0) break;
      if (got > 0) request.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(got));
    }
    {
      // Recorded before the handler answers, so a client that has its answer will find its request
      // in requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    handler_(TcpExchange{stream, request, stopping_});
  }
}

UdpTestServer::UdpTestServer(UdpHandler handler) : handler_(std::move(handler)) {
  socket_ = open_socket(false, SocketType::datagram);
  if (!bind_socket(socket_, loopback_address("127.0.0.1"))) throw std::runtime_error("cannot bind");
  const auto local = socket_local_address(socket_);
  if (!local) throw std::runtime_error("no local address");
  port_ = local->port;
  thread_ = std::thread([this] { run(); });
}

UdpTestServer::~UdpTestServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> UdpTestServer::datagrams() const {
  std::lock_guard lock(mutex_);
  return datagrams_;
}

void UdpTestServer::run() {
  std::uint8_t buffer[4096];
  while (!stopping_) {
    SocketEndpoint from;
    const std::ptrdiff_t got = receive_from(socket_, buffer, sizeof buffer, 20, from);
    // Only a negative count is skipped: an empty datagram (0 bytes) is a real one and reaches the
    // handler.
    if (got < 0) continue;
    const std::string datagram(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
    {
      std::lock_guard lock(mutex_);
      datagrams_.push_back(datagram);
    }
    handler_(UdpExchange{socket_, datagram, from});
  }
}

ScriptedListener::ScriptedListener(std::string_view address, std::size_t greeting_size, Then then, std::string reply,
                                   std::uint16_t port)
    : greeting_size_(greeting_size), then_(then), reply_(std::move(reply)) {
  listener_ = listen_on(loopback_address(address, port), 16);
  // A failed bind does not throw here: port_ stays 0, no thread starts, and listening() tells the
  // test.
  if (const auto local = socket_local_address(listener_)) port_ = local->port;
  if (listener_.valid()) thread_ = std::thread([this] { run(); });
}

ScriptedListener::~ScriptedListener() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> ScriptedListener::received() {
  const auto start = std::chrono::steady_clock::now();
  while (ms_since(start) < 2000) {
    {
      std::lock_guard lock(mutex_);
      // Only accepted connections are waited for. With 2 accepted and 1 finished it sleeps, with
      // the lock released so run() can finish the second.
      if (finished_ >= accepted_) return received_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(mutex_);
  return received_;
}

void ScriptedListener::run() {
  while (!stopping_) {
    Socket stream = accept_within(listener_, 20);
    if (!stream.valid()) continue;
    {
      std::lock_guard lock(mutex_);
      ++accepted_;
    }
    std::string bytes;
    // Nothing is read in this mode, so the connection is recorded as an empty string.
    if (then_ == Then::close_at_once) {
      stream.close();
    } else {
      read_until(stream, bytes, greeting_size_);
      if (then_ == Then::reply) send_all(stream, reply_);
      read_until(stream, bytes, std::string::npos);  // to the client's close
    }
    std::lock_guard lock(mutex_);
    // Bytes and count change under one lock, so received() cannot see a finished connection
    // without its bytes.
    received_.push_back(bytes);
    ++finished_;
  }
}

// Reads until the stream holds `size` bytes, the peer closed, or 2 s passed.
void ScriptedListener::read_until(const Socket& stream, std::string& bytes, std::size_t size) {
  const auto start = std::chrono::steady_clock::now();
  std::uint8_t chunk[2048];
  while (bytes.size() < size && ms_since(start) < 2000 && !stopping_) {
    // Never asks for more than is missing: with 1 of 3 greeting bytes held, it wants 2.
    const std::size_t want = size == std::string::npos ? sizeof chunk : std::min(sizeof chunk, size - bytes.size());
    const std::ptrdiff_t got = receive_some(stream, chunk, want, 20);
    if (got == 0) return;
    if (got > 0) bytes.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(got));
  }
}

}  // namespace qv::testing
