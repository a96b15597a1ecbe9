// A thin layer over BSD sockets and Winsock: a move-only owner of a socket
// handle and plain functions with time limits. No call throws; every failure
// shows in the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "util/ip_address.h"

namespace qv {

#if defined(_WIN32)
using NativeSocket = std::uintptr_t;                         // SOCKET
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};  // INVALID_SOCKET
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

struct SocketEndpoint {
  IpAddress ip;
  std::uint16_t port = 0;
  std::uint32_t scope_id = 0;  // IPv6 only

  friend bool operator==(const SocketEndpoint&, const SocketEndpoint&) = default;
};

enum class SocketType { stream, datagram };

// Owns one socket handle and closes it when it goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket handle) : handle_(handle) {}
  Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, kNoSocket)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, kNoSocket);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  bool valid() const { return handle_ != kNoSocket; }
  NativeSocket native() const { return handle_; }
  void close();

 private:
  NativeSocket handle_ = kNoSocket;
};

// The unspecified address of the family with port 0 ("0.0.0.0:0", "[::]:0").
SocketEndpoint any_address(bool v6);

// The system resolver's first answer for the host text (stream sockets, any
// family); absent on failure, an empty answer or an empty name.
std::optional<SocketEndpoint> system_resolve_first(std::string_view host, std::uint16_t port);

// A new socket of the family and type (Winsock is started once, on first use,
// from any thread); invalid on failure.
Socket open_socket(bool v6, SocketType type);

bool bind_socket(const Socket& socket, const SocketEndpoint& address);

// A stream connect that gives up after timeout_ms (0 fails at once). The
// socket is in blocking mode again afterwards, whatever the outcome.
bool connect_within(const Socket& socket, const SocketEndpoint& address, std::uint32_t timeout_ms);

// Fixes a datagram socket's peer: only its datagrams arrive from then on.
bool connect_peer(const Socket& socket, const SocketEndpoint& address);

// Time limits of blocking reads and writes (SO_RCVTIMEO, SO_SNDTIMEO).
bool set_receive_timeout(const Socket& socket, std::uint32_t timeout_ms);
bool set_send_timeout(const Socket& socket, std::uint32_t timeout_ms);

// Writes every byte, continuing after partial writes; false on any failure.
bool send_all(const Socket& socket, std::string_view bytes);

// One datagram to the connected peer, or to the given address; true when it
// left whole.
bool send_datagram(const Socket& socket, std::string_view bytes);
bool send_datagram_to(const Socket& socket, std::string_view bytes, const SocketEndpoint& to);

// Waits at most timeout_ms for data, then reads once: the number of bytes
// read, 0 at the end of a stream, -1 on an error or when the time passed. A
// datagram longer than the buffer is cut to it.
std::ptrdiff_t receive_some(const Socket& socket, std::uint8_t* buffer, std::size_t size, std::uint32_t timeout_ms);
std::ptrdiff_t receive_from(const Socket& socket, std::uint8_t* buffer, std::size_t size, std::uint32_t timeout_ms,
                            SocketEndpoint& from);

// The socket's own address (getsockname); absent when it cannot be read or
// is neither IPv4 nor IPv6.
std::optional<SocketEndpoint> socket_local_address(const Socket& socket);
std::optional<IpAddress> socket_local_ip(const Socket& socket);

// A stream socket bound to the address and listening; invalid on failure.
Socket listen_on(const SocketEndpoint& address, int backlog);

// The next connection on a listening socket within timeout_ms; invalid when
// none came.
Socket accept_within(const Socket& listener, std::uint32_t timeout_ms);

}  // namespace qv
