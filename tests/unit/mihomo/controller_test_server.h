// A proxy core's controller for tests, on 127.0.0.1: "/version" and
// "/connections" with fixed bodies, answered only with the right Bearer
// secret when it has one (401 otherwise). It keeps every request it got.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/probe/test_servers.h"

namespace qv::testing {

struct ControllerReplies {
  std::string secret = "";  // "" answers everyone
  std::string version = R"({"meta":true,"version":"v1.18.0"})";
  std::string connections = R"({"connections":[]})";
  std::uint16_t port = 0;  // 0: any free port
};

class ControllerTestServer {
 public:
  explicit ControllerTestServer(ControllerReplies replies);

  std::uint16_t port() const { return server_.port(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
  std::vector<std::string> requests() const { return server_.requests(); }
  // The Authorization values of the requests, "" for a request without one.
  std::vector<std::string> authorizations() const;

 private:
  TcpTestServer server_;
};

// The value of the request's Authorization header; "" without one.
std::string authorization_of(const std::string& request);

}  // namespace qv::testing
