#include "loopback_dns.h"

#include <cstring>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include "util/ip_address.h"

namespace qv::test {

namespace {

#ifdef _WIN32
struct WinsockUser {
  WinsockUser() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};
void close_handle(std::uintptr_t s) { closesocket(static_cast<SOCKET>(s)); }
#else
void close_handle(int s) { close(s); }
#endif

// Query bytes: header, one question; the reply repeats both and adds one
// A record that points back at the question name.
std::vector<unsigned char> reply_for(const unsigned char* query, std::size_t length, const std::string& answer) {
  std::size_t end = 12;
  while (end < length && query[end] != 0) end += query[end] + 1u;
  end += 5;  // the zero byte, type and class
  if (end > length) return {};
  std::vector<unsigned char> reply(query, query + end);
  reply[2] = 0x81;
  reply[3] = 0x80;
  reply[6] = 0;
  reply[7] = 1;
  const auto address = parse_ip_literal(answer);
  const unsigned char record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
  reply.insert(reply.end(), record, record + sizeof record);
  for (int i = 0; i < 4; ++i) reply.push_back(address ? address->bytes[i] : 0);
  return reply;
}

}  // namespace

LoopbackDns::LoopbackDns(std::string answer) : answer_(std::move(answer)) {
#ifdef _WIN32
  static WinsockUser winsock;
  (void)winsock;
#endif
  // Natively other test programs may run at the same time: take the first
  // free address of a small private range. Wine binds a UDP socket on any
  // loopback address to all of them, and its replies then leave from
  // 127.0.0.1, so there the one server listens on 127.0.0.1 (the test runs
  // in a namespace of its own).
  for (unsigned attempt = 0; attempt < 64 && socket_ == kInvalid; ++attempt) {
#ifdef _WIN32
    if (attempt > 0) break;
    const std::string text = "127.0.0.1";
#else
    static std::atomic<unsigned> fourth_counter{1};
    const unsigned third = 1 + (static_cast<unsigned>(getpid()) + attempt * 7) % 250;
    const unsigned fourth = 1 + fourth_counter.fetch_add(1) % 250;
    const std::string text = "127.73." + std::to_string(third) + "." + std::to_string(fourth);
#endif
    Handle s = static_cast<Handle>(::socket(AF_INET, SOCK_DGRAM, 0));
    if (s == kInvalid) continue;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(53);
    inet_pton(AF_INET, text.c_str(), &local.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close_handle(s);
      continue;
    }
#ifdef _WIN32
    DWORD timeout = 50;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
#else
    timeval timeout{0, 50000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
#endif
    socket_ = s;
    address_ = text;
  }
  if (socket_ != kInvalid) thread_ = std::thread([this] { serve(); });
}

LoopbackDns::~LoopbackDns() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ != kInvalid) close_handle(socket_);
}

void LoopbackDns::serve() {
  unsigned char buffer[1500];
  while (!stop_) {
    sockaddr_in peer{};
#ifdef _WIN32
    int peer_length = sizeof peer;
    const int got = recvfrom(static_cast<SOCKET>(socket_), reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                             reinterpret_cast<sockaddr*>(&peer), &peer_length);
#else
    socklen_t peer_length = sizeof peer;
    const auto got = recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peer_length);
#endif
    if (got < 12) continue;
    ++queries_;
    if (answer_.empty()) continue;
    const std::vector<unsigned char> reply = reply_for(buffer, static_cast<std::size_t>(got), answer_);
    if (reply.empty()) continue;
    sendto(socket_, reinterpret_cast<const char*>(reply.data()), static_cast<int>(reply.size()), 0,
           reinterpret_cast<sockaddr*>(&peer), peer_length);
  }
}

}  // namespace qv::test
