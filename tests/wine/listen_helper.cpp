// A process for the whole-program tests to find: its own name (the test
// copies it under the names it needs), TCP listeners on the addresses and
// ports it is given, and a ready file once they listen.
//   listen_helper [--listen ADDRESS PORT]... [--ready PATH]
// It then waits until the test ends it (or two minutes pass). Connections
// are never accepted: the listeners only have to be seen.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool listen_on(const wchar_t* address, const wchar_t* port_text) {
  const int port = _wtoi(port_text);
  sockaddr_storage storage{};
  int length = 0;
  int family = AF_INET;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (InetPtonW(AF_INET, address, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<u_short>(port));
    length = sizeof *v4;
  } else if (InetPtonW(AF_INET6, address, &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<u_short>(port));
    length = sizeof *v6;
  } else {
    return false;
  }
  const SOCKET s = socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  if (family == AF_INET6) {
    // The IPv6 wildcard beside an IPv4 listener on the same port.
    DWORD only = 1;
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only), sizeof only);
  }
  // The socket stays open until the process ends.
  return bind(s, reinterpret_cast<sockaddr*>(&storage), length) == 0 && listen(s, 16) == 0;
}

}  // namespace

int main() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 2;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  const wchar_t* ready = nullptr;
  for (int i = 1; argv && i < count; ++i) {
    if (lstrcmpW(argv[i], L"--listen") == 0 && i + 2 < count) {
      if (!listen_on(argv[i + 1], argv[i + 2])) {
        std::fprintf(stderr, "listen_helper: cannot listen on %ls port %ls\n", argv[i + 1], argv[i + 2]);
        return 1;
      }
      i += 2;
    } else if (lstrcmpW(argv[i], L"--ready") == 0 && i + 1 < count) {
      ready = argv[++i];
    }
  }
  if (ready) {
    const HANDLE file = CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(file);
  }
  Sleep(120000);
  return 0;
}
