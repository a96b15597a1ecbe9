// A simulated proxy core for the lab's "core" scenario, started under a
// core's process name (mihomo.exe) with "-d FOLDER -f FILE" like the real
// one. It reads "external-controller", "secret" and "socks-port" from the
// file (top-level lines only) and serves on loopback:
//   - the controller: GET /version and GET /connections (fixed JSON, with a
//     connection whose host and rule payload are hostile markup), answered
//     only with "Authorization: Bearer {secret}" (401 otherwise);
//   - a SOCKS5 port: the no-authentication greeting gets 05 00, a request
//     after it a general failure.
// Every connection is logged in FOLDER\requests.log as one line: the port,
// the request line (or "socks5", or the first bytes in hex) and the
// Authorization value as it came ("-" without one), so the test can see
// who received the secret. "ready" is written into FOLDER once both listen.
// The program ends after ten minutes, or when the test's prefix goes.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The two server threads both write the log, so this lock keeps one line from landing inside
// another.
std::mutex log_mutex;
std::string log_path;

// The file is opened in append mode for each line and closed on return, so a reader finds the line
// on disk as soon as the call ends. main sets log_path before it starts the threads, which is why
// the path itself needs no lock there.
void log_line(const std::string& line) {
  std::lock_guard lock(log_mutex);
  std::ofstream out(log_path, std::ios::app | std::ios::binary);
  out << line << "\n";
}

// The length argument -1 makes the size include the terminating zero, so the string is made one
// shorter. L"-d" gives size 3 and a string of 2. An empty text gives size 1 and skips the second
// call; a failed conversion gives 0 and also ends as "".
std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// Blanks and the \r of a CRLF file go first, then one pair of matching quotes: ' "abc" ' becomes
// abc. Blanks inside the quotes stay, and a lone quote character is kept because a pair needs two
// characters.
std::string trim(std::string text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  text = text.substr(first, last - first + 1);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  return text;
}

// The value of a top-level "key: value" line; "" without one.
std::string top_level(const std::string& config, const std::string& key) {
  // The key has to start at column 0, so an indented "secret:" of a nested block is passed over.
  // The colon is part of the match, so a longer key with the same beginning does not count. The
  // first match wins: "socks-port: 7891" gives "7891".
  std::istringstream lines(config);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + ":", 0) == 0) return trim(line.substr(key.size() + 1));
  }
  return "";
}

unsigned short port_of(const std::string& address) {
  const auto colon = address.rfind(':');
  return static_cast<unsigned short>(std::stoi(colon == std::string::npos ? address : address.substr(colon + 1)));
}

SOCKET listen_loopback(unsigned short port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, 16) != 0)
    return INVALID_SOCKET;
  return s;
}

// Text the caller has already received can be passed in as the start. The whole buffer is searched
// again after each receive, so a blank line split over two packets is still found. Without a blank
// line it stops at the first check that sees 16384 bytes or more, when the peer closes, or on an
// error or timeout, and gives what it has.
std::string read_head(SOCKET s, std::string data = "") {
  char chunk[4096];
  while (data.find("\r\n\r\n") == std::string::npos && data.size() < 16384) {
    const int got = recv(s, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  return data;
}

// The name must be passed in lower case, because only the key from the request is lowered. The
// request line is skipped first, the first matching header wins, and trim removes the \r that
// getline leaves. A header that is present but empty gives "", while a missing one gives "-".
std::string header_value(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (key == name) return trim(line.substr(colon + 1));
  }
  return "-";
}

std::string first_line(const std::string& head) {
  // Without a line end, find gives npos and substr then returns the whole text, so a peer that
  // speaks no HTTP is logged with all that was read.
  const auto end = head.find("\r\n");
  return head.substr(0, end);
}

// send may take only part of the text, so the loop goes on from the count already sent. If the
// peer has gone, the rest is dropped without a report.
void send_text(SOCKET s, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const int n = send(s, text.data() + sent, static_cast<int>(text.size() - sent), 0);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// The length counts the bytes of the body, and "Connection: close" tells the client what the
// accept loops do: one request for each connection.
std::string response(const char* status, const std::string& body) {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Adjacent literals join into one JSON text. CoreScenario in facts_lab_test.cpp expects three
// entries with the ids in this order and the markup host in the second, so a change here has to be
// matched there.
const char* kConnections =
    R"({"downloadTotal":2048,"uploadTotal":512,"connections":[)"
    R"({"id":"sim-1","metadata":{"network":"tcp","type":"HTTP","host":"www.example.com","destinationPort":"443",)"
    R"("process":"msedge.exe","processPath":"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"},)"
    R"("chains":["sim-relay"],"rule":"Match","rulePayload":""},)"
    R"({"id":"sim-2","metadata":{"network":"tcp","type":"Socks5","host":"<img src=x onerror=alert(1)>",)"
    R"("destinationPort":"80","process":"quorvel.exe"},)"
    R"("chains":["<img src=x onerror=alert(1)>","DIRECT"],"rule":"DOMAIN","rulePayload":"<img src=x onerror=alert(1)>"},)"
    R"({"id":"sim-3","metadata":{"network":"udp","type":"TUN","host":"","destinationIP":"223.5.5.5",)"
    R"("destinationPort":"53","processName":"svchost.exe"},"chains":["DIRECT"],"rule":"GEOIP","rulePayload":"CN"}]})";

// Connections are served one after another on this thread. The loop ends when accept fails.
void serve_controller(SOCKET listener, unsigned short port, std::string secret) {
  for (;;) {
    SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) return;
    const std::string head = read_head(s);
    const std::string request = first_line(head);
    const std::string authorization = header_value(head, "authorization");
    // The log line is written before the secret is checked, so refused requests appear in it as
    // well.
    log_line(std::to_string(port) + " " + request + " auth " + authorization);
    // A configuration without a secret lets each request through. With one, the whole header value
    // has to match exactly, including the case of "Bearer".
    const bool allowed = secret.empty() || authorization == "Bearer " + secret;
    if (!allowed)
      send_text(s, response("401 Unauthorized", R"({"message":"Unauthorized"})"));
    else if (request.rfind("GET /version ", 0) == 0)
      send_text(s, response("200 OK", R"({"meta":true,"version":"v1.18.10-lab"})"));
    else if (request.rfind("GET /connections ", 0) == 0)
      send_text(s, response("200 OK", kConnections));
    else
      send_text(s, response("404 Not Found", R"({"message":"not found"})"));
    shutdown(s, SD_SEND);
    closesocket(s);
  }
}

void serve_socks(SOCKET listener, unsigned short port) {
  for (;;) {
    SOCKET s = accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) return;
    // Milliseconds. A client that connects and stays silent would otherwise hold this
    // one-at-a-time loop for good.
    DWORD timeout = 2000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    char first[1];
    if (recv(s, first, 1, 0) == 1) {
      // One byte decides the protocol: SOCKS5 opens with version 5, while an HTTP request opens
      // with a letter.
      if (first[0] == 5) {
        log_line(std::to_string(port) + " socks5 auth -");
        // The length is given because the second byte is zero, and a plain C string would end
        // before it.
        send_text(s, std::string("\x05\x00", 2));
        char request[512];
        // Ten bytes: version 5, code 1 for a general failure, a reserved zero, address type 1 for
        // IPv4, then four address bytes and two port bytes, all zero.
        if (recv(s, request, sizeof request, 0) > 0) send_text(s, std::string("\x05\x01\x00\x01\0\0\0\0\0\0", 10));
      } else {
        // The byte used for the decision has already left the socket, so it is handed over as the
        // start of the text; otherwise "GET" would be logged as "ET".
        const std::string head = read_head(s, std::string(first, 1));
        log_line(std::to_string(port) + " " + first_line(head) + " auth " + header_value(head, "authorization"));
        send_text(s, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      }
    }
    shutdown(s, SD_SEND);
    closesocket(s);
  }
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string folder, file;
  // An option counts only with a value behind it, so a trailing "-d" is ignored. When an option is
  // repeated, the last one wins.
  for (int i = 1; argv && i + 1 < count; ++i) {
    if (lstrcmpW(argv[i], L"-d") == 0) folder = narrow(argv[i + 1]);
    if (lstrcmpW(argv[i], L"-f") == 0) file = narrow(argv[i + 1]);
  }
  if (argv) LocalFree(argv);
  if (folder.empty()) return 2;
  // A second character ':' marks a path with a drive, which is used as it stands; other names are
  // taken inside the folder. "-d Z:\lab -f config.yaml" reads Z:\lab\config.yaml, the same file as
  // with no -f.
  const std::string config_path =
      file.empty() ? folder + "\\config.yaml" : (file.size() > 1 && file[1] == ':' ? file : folder + "\\" + file);
  std::ifstream in(config_path, std::ios::binary);
  const std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  log_path = folder + "\\requests.log";

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 3;
  const std::string controller = top_level(config, "external-controller");
  const std::string socks = top_level(config, "socks-port");
  // A file that could not be opened leaves the text empty and ends here too. Each exit code names
  // its stage: 2 no folder, 3 Winsock, 4 missing settings, 5 a port that could not be opened.
  if (controller.empty() || socks.empty()) return 4;
  const unsigned short controller_port = port_of(controller), socks_port = port_of(socks);
  SOCKET controller_listener = listen_loopback(controller_port);
  SOCKET socks_listener = listen_loopback(socks_port);
  if (controller_listener == INVALID_SOCKET || socks_listener == INVALID_SOCKET) return 5;
  // The threads get their own copies of the arguments, so nothing they use belongs to main. Being
  // detached they are not joined, and they end with the process.
  std::thread(serve_controller, controller_listener, controller_port, top_level(config, "secret")).detach();
  std::thread(serve_socks, socks_listener, socks_port).detach();
  // Both sockets already listen here, so a client that waits for this file can connect even before
  // a thread reaches accept.
  std::ofstream(folder + "\\ready") << "ready\n";
  Sleep(600000);
  return 0;
}
