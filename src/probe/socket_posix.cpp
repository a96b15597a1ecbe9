// The socket layer on BSD sockets (the native build).
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "probe/socket_native.h"

namespace qv {

namespace socket_native {
// BSD sockets need no start-up call for the process, so there is nothing here that could fail.
bool sockets_started() { return true; }
}  // namespace socket_native

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the events; true when one of them (or an error) is pending.
// Interrupted waits go on with the time that is left.
bool wait_for(NativeSocket handle, short events, std::uint32_t timeout_ms) {
  // The deadline is fixed once, on a clock that never jumps, so an interrupted wait cannot start
  // the whole time limit again. Interrupted 200 ms into a limit of 500 ms, the next round polls
  // for about 300 ms.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{handle, events, 0};
    // Once the deadline has passed the poll gets 0, which still reports an event that is already
    // pending but does not wait.
    const int ready = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
    // poll reports POLLERR and POLLHUP even when nobody asked for them. True therefore means that
    // the next call has something to report, not that it will succeed, and callers still check its
    // result.
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool set_blocking(NativeSocket handle, bool blocking) {
  const int flags = ::fcntl(handle, F_GETFL, 0);
  if (flags < 0) return false;
  // Only the O_NONBLOCK bit changes and the other status flags are kept. When the mode is already
  // right, the second fcntl is skipped.
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return wanted == flags || ::fcntl(handle, F_SETFL, wanted) == 0;
}

bool set_time_option(NativeSocket handle, int option, std::uint32_t timeout_ms) {
  timeval tv{};
  // The limit is split because tv_usec must stay below one million: 2500 ms becomes 2 s and 500000
  // us. A limit of 0 gives an all-zero timeval, which these options take as no limit at all.
  tv.tv_sec = static_cast<time_t>(timeout_ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout_ms % 1000) * 1000);
  return ::setsockopt(handle, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

void Socket::close() {
  if (handle_ != kNoSocket) {
    ::close(handle_);
    // Forgetting the handle makes a second close a no-op. Otherwise it could close an unrelated
    // descriptor that has since been given the same number.
    handle_ = kNoSocket;
  }
}

Socket open_socket(bool v6, SocketType type) {
  const int kind = type == SocketType::stream ? SOCK_STREAM : SOCK_DGRAM;
  // Close-on-exec is set in the same call that creates the socket, so another thread that forks
  // and execs in between cannot leak it to a child.
  return Socket(::socket(v6 ? AF_INET6 : AF_INET, kind | SOCK_CLOEXEC, 0));
}

bool bind_socket(const Socket& socket, const SocketEndpoint& address) {
  const auto native = socket_native::to_native(address);
  return socket.valid() && ::bind(socket.native(), native.get(), native.length) == 0;
}

bool connect_within(const Socket& socket, const SocketEndpoint& address, std::uint32_t timeout_ms) {
  // A zero limit is refused before the socket is touched, so no connect is started.
  if (!socket.valid() || timeout_ms == 0) return false;
  if (!set_blocking(socket.native(), false)) return false;
  const auto native = socket_native::to_native(address);
  bool connected = ::connect(socket.native(), native.get(), native.length) == 0;
  // EINPROGRESS is the normal answer of a non-blocking connect. POLLOUT only tells that the
  // attempt has ended; SO_ERROR tells how. A refused port wakes the poll as well, but leaves
  // ECONNREFUSED there, so connected stays false.
  if (!connected && errno == EINPROGRESS && wait_for(socket.native(), POLLOUT, timeout_ms)) {
    int error = 0;
    socklen_t length = sizeof error;
    connected = ::getsockopt(socket.native(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  // set_blocking stands on the left of && so that it runs after a failed connect too. If the mode
  // cannot be restored, even an established connection counts as failed, because callers expect a
  // blocking socket.
  return set_blocking(socket.native(), true) && connected;
}

// Has no time limit of its own. On a datagram socket connect sends nothing and only fixes the
// peer, which is what send_datagram relies on to send without an address.
bool connect_peer(const Socket& socket, const SocketEndpoint& address) {
  const auto native = socket_native::to_native(address);
  return socket.valid() && ::connect(socket.native(), native.get(), native.length) == 0;
}

bool set_receive_timeout(const Socket& socket, std::uint32_t timeout_ms) {
  return socket.valid() && set_time_option(socket.native(), SO_RCVTIMEO, timeout_ms);
}

bool set_send_timeout(const Socket& socket, std::uint32_t timeout_ms) {
  return socket.valid() && set_time_option(socket.native(), SO_SNDTIMEO, timeout_ms);
}

bool send_all(const Socket& socket, std::string_view bytes) {
  if (!socket.valid()) return false;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it SIGPIPE
    // would by default end the process.
    const ssize_t sent = ::send(socket.native(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    // send may take only a part: of 1000 bytes with 600 taken, the next round sends the last 400.
    // On a false result some bytes may already have gone out, and the caller is not told how many.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool send_datagram(const Socket& socket, std::string_view bytes) {
  if (!socket.valid()) return false;
  ssize_t sent;
  do {
    sent = ::send(socket.native(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // A datagram is never continued with a second send, so anything but the full size is a failure.
  // Empty bytes do reach send here, while send_all returns true without a call.
  return sent >= 0 && static_cast<std::size_t>(sent) == bytes.size();
}

bool send_datagram_to(const Socket& socket, std::string_view bytes, const SocketEndpoint& to) {
  if (!socket.valid()) return false;
  const auto native = socket_native::to_native(to);
  ssize_t sent;
  do {
    sent = ::sendto(socket.native(), bytes.data(), bytes.size(), MSG_NOSIGNAL, native.get(), native.length);
  } while (sent < 0 && errno == EINTR);
  return sent >= 0 && static_cast<std::size_t>(sent) == bytes.size();
}

std::ptrdiff_t receive_some(const Socket& socket, std::uint8_t* buffer, std::size_t size, std::uint32_t timeout_ms) {
  if (!socket.valid() || !wait_for(socket.native(), POLLIN, timeout_ms)) return -1;
  ssize_t got;
  do {
    // Readiness is only a hint: a datagram may be dropped after poll has reported it. MSG_DONTWAIT
    // makes recv fail then instead of blocking past the time limit.
    got = ::recv(socket.native(), buffer, size, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  // 0 is not an error: the peer closed the stream, or the datagram was empty. A time out and a
  // failed recv both come back as -1.
  return got;
}

std::ptrdiff_t receive_from(const Socket& socket, std::uint8_t* buffer, std::size_t size, std::uint32_t timeout_ms,
                            SocketEndpoint& from) {
  if (!socket.valid() || !wait_for(socket.native(), POLLIN, timeout_ms)) return -1;
  socket_native::NativeAddress sender;
  // The length goes in as the room available and comes back as the size of the address written, so
  // it must be set before the call.
  sender.length = sizeof sender.storage;
  ssize_t got;
  do {
    got = ::recvfrom(socket.native(), buffer, size, MSG_DONTWAIT, sender.get(), &sender.length);
  } while (got < 0 && errno == EINTR);
  if (got >= 0) {
    auto address = socket_native::from_native(sender.get(), sender.length);
    // The datagram has already been taken from the queue, so it is lost when its sender's address
    // cannot be converted; from is then left as it was.
    if (!address) return -1;
    from = *address;
  }
  return got;
}

std::optional<SocketEndpoint> socket_local_address(const Socket& socket) {
  if (!socket.valid()) return std::nullopt;
  socket_native::NativeAddress local;
  local.length = sizeof local.storage;
  // After a bind to port 0 this is how the port picked by the system is found.
  if (::getsockname(socket.native(), local.get(), &local.length) != 0) return std::nullopt;
  return socket_native::from_native(local.get(), local.length);
}

Socket listen_on(const SocketEndpoint& address, int backlog) {
  Socket socket = open_socket(address.ip.v6, SocketType::stream);
  if (!socket.valid()) return socket;
  // SO_REUSEADDR lets a restarted listener bind while old connections on the port are still in
  // TIME_WAIT. Its result is ignored, since without the option the bind may still succeed.
  const int on = 1;
  ::setsockopt(socket.native(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (!bind_socket(socket, address) || ::listen(socket.native(), backlog) != 0) return Socket();
  return socket;
}

Socket accept_within(const Socket& listener, std::uint32_t timeout_ms) {
  if (!listener.valid() || !wait_for(listener.native(), POLLIN, timeout_ms)) return Socket();
  // An accepted socket does not inherit close-on-exec from the listener, so the flag is given
  // again.
  return Socket(::accept4(listener.native(), nullptr, nullptr, SOCK_CLOEXEC));
}

}  // namespace qv
