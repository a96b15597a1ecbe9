#include "tests/unit/mihomo/controller_test_server.h"

#include "probe/socket.h"

namespace qv::testing {

namespace {

// In "GET /version HTTP/1.1" the spaces are at 3 and 12, so substr(4, 8) gives "/version".
std::string path_of(const std::string& request) {
  const std::size_t start = request.find(' ');
  const std::size_t end = request.find(' ', start + 1);
  if (start == std::string::npos || end == std::string::npos) return "";
  return request.substr(start + 1, end - start - 1);
}

std::string response(int status, const std::string& body) {
  const char* reason = status == 200 ? "OK" : status == 401 ? "Unauthorized" : "Not Found";
  return "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\nContent-Type: application/json\r\n\r\n" + body;
}

}  // namespace

// The leading line break ties the name to the start of a header line, and the match is
// case-sensitive. If no line break follows the value, the oversized count makes substr run to the
// end.
std::string authorization_of(const std::string& request) {
  const std::string name = "\r\nAuthorization: ";
  const std::size_t at = request.find(name);
  if (at == std::string::npos) return "";
  const std::size_t start = at + name.size();
  return request.substr(start, request.find("\r\n", start) - start);
}

ControllerTestServer::ControllerTestServer(ControllerReplies replies)
    : server_(
          [replies](const TcpExchange& x) {
            // Tested before the path, so a wrong secret gets 401 even for an unknown path.
            if (!replies.secret.empty() && authorization_of(x.request) != "Bearer " + replies.secret) {
              send_all(x.stream, response(401, R"({"message":"Unauthorized"})"));
              return;
            }
            const std::string path = path_of(x.request);
            if (path == "/version")
              send_all(x.stream, response(200, replies.version));
            else if (path == "/connections")
              send_all(x.stream, response(200, replies.connections));
            else
              send_all(x.stream, response(404, ""));
          },
          "127.0.0.1", true, replies.port) {}

std::vector<std::string> ControllerTestServer::authorizations() const {
  std::vector<std::string> out;
  for (const std::string& request : server_.requests()) out.push_back(authorization_of(request));
  return out;
}

}  // namespace qv::testing
