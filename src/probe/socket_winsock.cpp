// The socket layer on Winsock (the Windows build).
#include "probe/socket_native.h"

namespace qv {

namespace socket_native {

bool sockets_started() {
  // Started once for the process, by whichever thread comes first; never
  // cleaned up (the process ends with its sockets).
  static const bool started = [] {
    WSADATA data;
    // The result is kept whether good or bad: after a failed start each later call returns false
    // without another try. Threads that arrive during the first call wait for it to finish.
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace socket_native

namespace {

// Splits the limit for select: 1500 ms becomes 1 s and 500000 us. Zero gives a select that only
// looks and returns at once.
timeval to_timeval(std::uint32_t timeout_ms) {
  timeval tv{};
  tv.tv_sec = static_cast<long>(timeout_ms / 1000);
  tv.tv_usec = static_cast<long>((timeout_ms % 1000) * 1000);
  return tv;
}

// select on one socket: 1 ready, 0 time out, -1 error.
int wait_readable(SOCKET handle, std::uint32_t timeout_ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(handle, &readable);
  timeval tv = to_timeval(timeout_ms);
  // Winsock ignores the first argument, which BSD sockets need as the highest descriptor plus one.
  // The sets are built afresh on each call because select overwrites them.
  const int ready = ::select(0, &readable, nullptr, nullptr, &tv);
  if (ready == SOCKET_ERROR) return -1;
  return ready > 0 ? 1 : 0;
}

bool set_blocking(SOCKET handle, bool blocking) {
  // FIONBIO asks whether the socket is non-blocking, so the flag is the reverse of the parameter.
  u_long non_blocking = blocking ? 0 : 1;
  return ::ioctlsocket(handle, FIONBIO, &non_blocking) == 0;
}

bool set_time_option(SOCKET handle, int option, std::uint32_t timeout_ms) {
  // Winsock takes these two options as a DWORD of milliseconds, not as a timeval. The value 0
  // means no limit.
  const DWORD value = timeout_ms;
  return ::setsockopt(handle, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

// A datagram longer than the buffer fails with WSAEMSGSIZE after filling
// it; it counts as cut to the buffer, as elsewhere.
std::ptrdiff_t received(int got, std::size_t size) {
  // Must be called right after the receive, because WSAGetLastError holds only the thread's latest
  // error. A datagram of 1500 bytes read into a buffer of 512 gives 512 here, not -1.
  if (got != SOCKET_ERROR) return got;
  if (WSAGetLastError() == WSAEMSGSIZE) return static_cast<std::ptrdiff_t>(size);
  return -1;
}

// Winsock lengths are int, and a larger size would turn negative in the cast. send_all sends what
// is left over in its next round; the datagram senders see that fewer bytes went out than asked
// and return false.
int clamp_length(std::size_t size) { return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size); }

}  // namespace

void Socket::close() {
  if (handle_ != kNoSocket) {
    ::closesocket(static_cast<SOCKET>(handle_));
    // A second close then does nothing, even if the system has given the same handle value to
    // another socket.
    handle_ = kNoSocket;
  }
}

Socket open_socket(bool v6, SocketType type) {
  // Winsock calls fail until WSAStartup has run. The functions that take a Socket do not start it
  // themselves; they rely on this step having come first.
  if (!socket_native::sockets_started()) return Socket();
  const int kind = type == SocketType::stream ? SOCK_STREAM : SOCK_DGRAM;
  const int protocol = type == SocketType::stream ? IPPROTO_TCP : IPPROTO_UDP;
  // The flag keeps child processes from inheriting the handle, from the moment it is created.
  const SOCKET handle = ::WSASocketW(v6 ? AF_INET6 : AF_INET, kind, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  // Winsock's own failure value is turned into kNoSocket, the one value that the layer tests for.
  return Socket(handle == INVALID_SOCKET ? kNoSocket : static_cast<NativeSocket>(handle));
}

bool bind_socket(const Socket& socket, const SocketEndpoint& address) {
  const auto native = socket_native::to_native(address);
  return socket.valid() && ::bind(socket.native(), native.get(), native.length) == 0;
}

bool connect_within(const Socket& socket, const SocketEndpoint& address, std::uint32_t timeout_ms) {
  // A zero limit fails before the socket's mode is changed or any connect is started.
  if (!socket.valid() || timeout_ms == 0) return false;
  const SOCKET handle = socket.native();
  if (!set_blocking(handle, false)) return false;
  const auto native = socket_native::to_native(address);
  bool connected = ::connect(handle, native.get(), native.length) == 0;
  // WSAEWOULDBLOCK is the normal answer of a non-blocking connect on Winsock, where BSD sockets
  // say EINPROGRESS. Any other error means that the attempt is already over.
  if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
    // A refused or failed connect shows in the except set, a finished one
    // in the write set.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(handle, &writable);
    FD_SET(handle, &failed);
    timeval tv = to_timeval(timeout_ms);
    // On a time out select returns 0 and connected stays false. The attempt is not cancelled here,
    // so the caller should drop the socket rather than use it again.
    const int ready = ::select(0, nullptr, &writable, &failed, &tv);
    if (ready > 0 && !FD_ISSET(handle, &failed) && FD_ISSET(handle, &writable)) {
      int error = 0;
      int length = sizeof error;
      connected = ::getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 &&
                  error == 0;
    }
  }
  // The mode is restored before the result is looked at, so a failed connect leaves a blocking
  // socket too. If restoring fails, the whole call fails.
  return set_blocking(handle, true) && connected;
}

// Waits as long as the system does, unlike connect_within. For a datagram socket it only records
// the peer that send_datagram then sends to.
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
    const int sent = ::send(socket.native(), bytes.data(), clamp_length(bytes.size()), 0);
    if (sent == SOCKET_ERROR || sent <= 0) return false;
    // What send took is cut from the front and the loop goes on with the rest, so a short send is
    // no failure. When a later round fails, the earlier bytes have already been handed over.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool send_datagram(const Socket& socket, std::string_view bytes) {
  if (!socket.valid()) return false;
  const int sent = ::send(socket.native(), bytes.data(), clamp_length(bytes.size()), 0);
  // A datagram is sent in one call or not at all; sizes above the int range are clamped and so
  // fail this comparison.
  return sent != SOCKET_ERROR && static_cast<std::size_t>(sent) == bytes.size();
}

bool send_datagram_to(const Socket& socket, std::string_view bytes, const SocketEndpoint& to) {
  if (!socket.valid()) return false;
  const auto native = socket_native::to_native(to);
  const int sent = ::sendto(socket.native(), bytes.data(), clamp_length(bytes.size()), 0, native.get(), native.length);
  return sent != SOCKET_ERROR && static_cast<std::size_t>(sent) == bytes.size();
}

std::ptrdiff_t receive_some(const Socket& socket, std::uint8_t* buffer, std::size_t size, std::uint32_t timeout_ms) {
  // A time out (0) and a select error (-1) are not told apart: both give -1. A return of 0 is kept
  // for a closed stream or an empty datagram.
  if (!socket.valid() || wait_readable(socket.native(), timeout_ms) != 1) return -1;
  const int got = ::recv(socket.native(), reinterpret_cast<char*>(buffer), clamp_length(size), 0);
  return received(got, size);
}

std::ptrdiff_t receive_from(const Socket& socket, std::uint8_t* buffer, std::size_t size, std::uint32_t timeout_ms,
                            SocketEndpoint& from) {
  if (!socket.valid() || wait_readable(socket.native(), timeout_ms) != 1) return -1;
  socket_native::NativeAddress sender;
  sender.length = sizeof sender.storage;
  const int got = ::recvfrom(socket.native(), reinterpret_cast<char*>(buffer), clamp_length(size), 0, sender.get(),
                             &sender.length);
  // The error code is read here, before the address conversion or any other call could replace it.
  const std::ptrdiff_t n = received(got, size);
  if (n >= 0) {
    auto address = socket_native::from_native(sender.get(), static_cast<std::size_t>(sender.length));
    // The datagram is already off the queue, so it is lost when the sender cannot be converted.
    // The caller's from is written only on success.
    if (!address) return -1;
    from = *address;
  }
  return n;
}

std::optional<SocketEndpoint> socket_local_address(const Socket& socket) {
  if (!socket.valid()) return std::nullopt;
  socket_native::NativeAddress local;
  local.length = sizeof local.storage;
  // On Winsock this fails for a socket that is not yet bound or connected, so the result is then
  // empty.
  if (::getsockname(socket.native(), local.get(), &local.length) != 0) return std::nullopt;
  return socket_native::from_native(local.get(), static_cast<std::size_t>(local.length));
}

Socket listen_on(const SocketEndpoint& address, int backlog) {
  Socket socket = open_socket(address.ip.v6, SocketType::stream);
  if (!socket.valid()) return socket;
  // SO_REUSEADDR is not set: on Windows it would allow a bind to a port that another socket is
  // already using, which is not what it does on BSD sockets.
  if (!bind_socket(socket, address) || ::listen(socket.native(), backlog) != 0) return Socket();
  return socket;
}

Socket accept_within(const Socket& listener, std::uint32_t timeout_ms) {
  if (!listener.valid() || wait_readable(listener.native(), timeout_ms) != 1) return Socket();
  const SOCKET handle = ::accept(listener.native(), nullptr, nullptr);
  // A connection may be gone by the time accept runs; the failure value then becomes an empty
  // Socket, the same result as a time out.
  return Socket(handle == INVALID_SOCKET ? kNoSocket : static_cast<NativeSocket>(handle));
}

}  // namespace qv
