#include "probe/http_client.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "probe/http_message.h"
#include "tests/unit/probe/test_servers.h"

namespace qv {
namespace {

using testing::TcpExchange;
using testing::TcpTestServer;

// Takes the text between the first two spaces: in "GET /a HTTP/1.0" they are at 3 and 6, which
// gives "/a". Without a first space, start + 1 wraps to 0, so the second search is still valid and
// the check below returns an empty path.
std::string request_path(const std::string& request) {
  const std::size_t start = request.find(' ');
  const std::size_t end = request.find(' ', start + 1);
  if (start == std::string::npos || end == std::string::npos) return "";
  return request.substr(start + 1, end - start - 1);
}

// The order is that of the recorded requests, which lets tests compare a whole redirect chain at
// once.
std::vector<std::string> paths_of(const TcpTestServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) out.push_back(request_path(r));
  return out;
}

// Answers each path with a fixed response; unknown paths get a 404.
testing::TcpHandler routes(std::map<std::string, std::string> responses) {
  // The map is moved into the handler, which therefore owns it for as long as the server keeps the
  // handler.
  return [responses = std::move(responses)](const TcpExchange& x) {
    auto it = responses.find(request_path(x.request));
    send_all(x.stream, it == responses.end() ? std::string("HTTP/1.0 404 Not Found\r\n\r\nmissing") : it->second);
  };
}

// The fixed body "moved" lets a test see that the redirect itself was returned and not the page it
// points to.
std::string redirect(int status, std::string_view location) {
  return "HTTP/1.0 " + std::to_string(status) + " Moved\r\nLocation: " + std::string(location) + "\r\n\r\nmoved";
}

// The leading line break ties the match to the start of a header line, so the word inside a path
// or a value does not count.
bool has_authorization(const std::string& request) { return request.find("\r\nAuthorization:") != std::string::npos; }

// --- request bytes ---------------------------------------------------------

TEST(HttpGet, SendsTheExactRequestBytes) {
  struct Case {
    std::string path;
    HttpHeaders headers;
    std::string expected;
  };
  // An empty path is sent as "/", the Host line carries no port although the server listens on one
  // of its own, and caller headers follow the fixed ones in the order given.
  const std::vector<Case> cases = {
      {"/version", {}, "GET /version HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\nAccept: */*\r\n\r\n"},
      {"", {}, "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\nAccept: */*\r\n\r\n"},
      {"/connections",
       {{"Authorization", "Bearer s3cret"}, {"X-Trace", "a b"}},
       "GET /connections HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\nAccept: */*\r\n"
       "Authorization: Bearer s3cret\r\nX-Trace: a b\r\n\r\n"},
  };
  for (const auto& c : cases) {
    // A new server for each case keeps the request count at one.
    TcpTestServer server([](const TcpExchange& x) { send_all(x.stream, "HTTP/1.0 200 OK\r\nServer: t\r\n\r\nhello"); });
    const auto response = http_get("127.0.0.1", server.port(), c.path, c.headers, 2000);
    ASSERT_TRUE(response.has_value()) << c.path;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], c.expected);
  }
}

// A line break in a path or header could add a header or end the request head early, so the call
// must give no value before anything is sent. Header names, header values and paths are each
// covered.
TEST(HttpGet, ControlCharactersInWhatWouldBeSentSendNothing) {
  const std::vector<std::pair<std::string, HttpHeaders>> cases = {
      {"/", {{"Authorization", "Bearer x\r\nX-Injected: 1"}}},
      {"/", {{"X-A\n", "1"}}},
      {"/a\r\nX-Injected: 1", {}},
      {std::string("/nul\0", 5), {}},
  };
  for (const auto& [path, headers] : cases) {
    // This server would answer 404 to a request that reached it, so a missing value cannot be
    // blamed on a missing server.
    TcpTestServer server(routes({}));
    EXPECT_FALSE(http_get("127.0.0.1", server.port(), path, headers, 1000).has_value());
    EXPECT_TRUE(server.requests().empty());
  }
}

// --- reading the response -------------------------------------------------

TEST(HttpResponseParse, StatusLocationAndBody) {
  struct Case {
    std::string raw;
    std::uint16_t status;
    std::optional<std::string> location;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\nhello", 200, std::nullopt, "hello"},
      {"HTTP/1.1 404 Not Found\r\n\r\n", 404, std::nullopt, ""},
      {"http/1.1   +204   No Content\r\n\r\n", 204, std::nullopt, ""},
      {"HTTP/1.0 2000 Odd\r\n\r\nx", 0, std::nullopt, "x"},
      {"HTTP/1.0 70000 Odd\r\n\r\n", 0, std::nullopt, ""},
      {"HTTP/1.0 abc\r\nHTTP/1.0 200 OK\r\n\r\n", 0, std::nullopt, ""},
      {"HTTP/1.0\r\n\r\n", 0, std::nullopt, ""},
      {"ICY 200 OK\r\n\r\nstream", 0, std::nullopt, "stream"},
      {"  HTTP/1.0 301 Moved\r\n  LOCATION:   /next  \r\nLocation: /second\r\n\r\n", 301, "/next", ""},
      {"HTTP/1.0 302 Found\r\nX-Location: /no\r\nlocation:http://h:1/p\r\n\r\n", 302, "http://h:1/p", ""},
      {"HTTP/1.0 200 OK\r\nContent-Type: text/plain", 200, std::nullopt, ""},
      {"HTTP/1.0 200 OK\n\nbody", 200, std::nullopt, ""},
      {"HTTP/1.0 200 OK\r\n\r\nline1\r\n\r\nline2", 200, std::nullopt, "line1\r\n\r\nline2"},
      {"HTTP/1.0 200 OK\r\n\r\n\xff\xfe ok", 200, std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD ok"},
      {"\r\n\r", 0, std::nullopt, ""},
      {"", 0, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const HttpHead head = parse_http_response(c.raw);
    EXPECT_EQ(head.status, c.status) << c.raw;
    EXPECT_EQ(head.location, c.location) << c.raw;
    EXPECT_EQ(head.body, c.body) << c.raw;
    // Read in the response's own buffer: the same.
    const HttpHead moved = parse_http_response(std::string(c.raw));
    EXPECT_EQ(std::tie(moved.status, moved.location, moved.body), std::tie(head.status, head.location, head.body))
        << c.raw;
  }
  // A head of nothing but line feeds is read line by line (no list of its
  // lines is made): its status, its Location, no body.
  const std::string feeds(4u << 20, '\n');
  const HttpHead long_head = parse_http_response("HTTP/1.0 302 Found" + feeds + "Location: /x\r" + feeds);
  EXPECT_EQ(long_head.status, 302);
  EXPECT_EQ(long_head.location, "/x");
  EXPECT_EQ(long_head.body, "");
}

TEST(HttpRedirectTarget, FollowsTheLocationRules) {
  // The path has a directory part, "/a/", so the relative cases can show that only the last
  // segment is replaced.
  const HttpTarget here{"10.0.0.1", 8080, "/a/b"};
  struct Case {
    HttpTarget current;
    std::string location;
    std::optional<HttpTarget> next;
  };
  const std::vector<Case> cases = {
      {here, "/login", HttpTarget{"10.0.0.1", 8080, "/login"}},
      {here, "portal.html", HttpTarget{"10.0.0.1", 8080, "/a/portal.html"}},
      {here, "?q=1", HttpTarget{"10.0.0.1", 8080, "/a/?q=1"}},
      {{"h", 80, ""}, "x", HttpTarget{"h", 80, "/x"}},
      {{"h", 80, "noslash"}, "x", HttpTarget{"h", 80, "/x"}},
      {here, "http://192.0.2.1:8800/x", HttpTarget{"192.0.2.1", 8800, "/x"}},
      {here, "http://192.0.2.1", HttpTarget{"192.0.2.1", 80, "/"}},
      {here, "http://192.0.2.1:abc/x", HttpTarget{"192.0.2.1", 80, "/x"}},
      {here, "http://192.0.2.1:99999/x", HttpTarget{"192.0.2.1", 80, "/x"}},
      {here, "http://portal.example/q?a=1", HttpTarget{"portal.example", 80, "/q?a=1"}},
      {here, "http://[2001:db8::1]:8081/p", HttpTarget{"2001:db8::1", 8081, "/p"}},
      {here, "http://[2001:db8::1]/p", HttpTarget{"2001:db8::1", 80, "/p"}},
      {here, "HTTP://upper/x", HttpTarget{"10.0.0.1", 8080, "/a/HTTP://upper/x"}},
      {here, "https://secure.example/", std::nullopt},
      {here, "//other.example/x", std::nullopt},
      {here, "/x\x01y", std::nullopt},
      {here, "http://h/\x7f", std::nullopt},
      {here, "/a\tb", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_redirect_target(c.current, c.location), c.next) << c.location;
  }
}

// --- redirects on the wire ------------------------------------------------

TEST(HttpGet, FollowsRelativeAndAbsolutePathRedirectsOnTheSameServer) {
  // "next" is resolved against "/start" and "c" against "/a/b", so the last request goes to
  // "/a/c". Three redirects stay within the limit.
  TcpTestServer server(routes({
      {"/start", redirect(302, "next")},
      {"/next", redirect(301, "/a/b")},
      {"/a/b", redirect(307, "c")},
      {"/a/c", "HTTP/1.0 200 OK\r\n\r\ndone"},
  }));
  const auto response = http_get("127.0.0.1", server.port(), "/start", {}, 2000);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "done");
  EXPECT_EQ(paths_of(server), (std::vector<std::string>{"/start", "/next", "/a/b", "/a/c"}));
}

TEST(HttpGet, CallerHeadersGoOnlyToTheFirstHostAndPort) {
  // first (127.0.0.1:a) -> other host (127.0.0.2:b) -> other port
  // (127.0.0.1:c) -> back to the first host and port.
  std::atomic<std::uint16_t> a{0}, b{0}, c{0};
  // The port is taken by reference and loaded when a handler runs, because the servers' ports are
  // not known while the handlers are being made.
  auto to = [](std::string_view host, const std::atomic<std::uint16_t>& port, std::string_view path) {
    return "http://" + std::string(host) + ":" + std::to_string(port.load()) + std::string(path);
  };
  TcpTestServer first([&](const TcpExchange& x) {
    send_all(x.stream, request_path(x.request) == "/" ? redirect(302, to("127.0.0.2", b, "/x"))
                                                       : std::string("HTTP/1.0 200 OK\r\n\r\nhome"));
  });
  TcpTestServer other_host([&](const TcpExchange& x) { send_all(x.stream, redirect(303, to("127.0.0.1", c, "/y"))); },
                           "127.0.0.2");
  TcpTestServer other_port([&](const TcpExchange& x) { send_all(x.stream, redirect(308, to("127.0.0.1", a, "/back"))); });
  // The ports must be stored before the call below; until then the handlers would redirect to port
  // 0.
  a = first.port();
  b = other_host.port();
  c = other_port.port();

  const HttpHeaders headers = {{"Authorization", "Bearer s3cret"}};
  const auto response = http_get("127.0.0.1", first.port(), "/", headers, 2000);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "home");
  ASSERT_EQ(paths_of(first), (std::vector<std::string>{"/", "/back"}));
  ASSERT_EQ(paths_of(other_host), (std::vector<std::string>{"/x"}));
  ASSERT_EQ(paths_of(other_port), (std::vector<std::string>{"/y"}));
  EXPECT_TRUE(has_authorization(first.requests()[0]));
  // The decision is made for each hop by comparing with the first host and port, so the header
  // returns once the chain does.
  EXPECT_TRUE(has_authorization(first.requests()[1]));
  // The whole request is compared, which also shows that Host names the new server.
  EXPECT_EQ(other_host.requests()[0], "GET /x HTTP/1.0\r\nHost: 127.0.0.2\r\nConnection: close\r\nAccept: */*\r\n\r\n");
  // The same address with a different port counts as another server.
  EXPECT_FALSE(has_authorization(other_port.requests()[0]));
}

TEST(HttpGet, RedirectsThatAreNotFollowedComeBackAsTheyAre) {
  struct Case {
    std::string response;
    std::uint16_t status;
  };
  // The first three have a followed status but a target that cannot be used, the next two have a
  // usable target but a status that is not followed, and the last has no Location. Each comes back
  // after one request.
  const std::vector<Case> cases = {
      {redirect(301, "https://127.0.0.1/secure"), 301},
      {redirect(302, "//127.0.0.1/x"), 302},
      {redirect(302, "/x\x01y"), 302},
      {"HTTP/1.0 200 OK\r\nLocation: /elsewhere\r\n\r\nmoved", 200},
      {"HTTP/1.0 304 Not Modified\r\nLocation: /elsewhere\r\n\r\nmoved", 304},
      {"HTTP/1.0 302 Found\r\n\r\nmoved", 302},
  };
  for (const auto& c : cases) {
    TcpTestServer server([&](const TcpExchange& x) { send_all(x.stream, c.response); });
    const auto response = http_get("127.0.0.1", server.port(), "/", {}, 2000);
    ASSERT_TRUE(response.has_value()) << c.response;
    EXPECT_EQ(response->status, c.status) << c.response;
    EXPECT_EQ(response->body, "moved") << c.response;
    EXPECT_EQ(server.requests().size(), 1u) << c.response;
  }
}

// Four redirects may be followed, which makes five requests. When the fifth answer is a redirect
// too, the result is no value, unlike a redirect that cannot be followed.
TEST(HttpGet, AFifthRedirectGivesNoResponse) {
  TcpTestServer server([](const TcpExchange& x) { send_all(x.stream, redirect(302, "/again")); });
  EXPECT_FALSE(http_get("127.0.0.1", server.port(), "/", {}, 2000).has_value());
  EXPECT_EQ(server.requests().size(), 5u);
}

TEST(HttpGet, FourRedirectsThenAnAnswerSumTheTimesOfAllFiveRequests) {
  TcpTestServer server([](const TcpExchange& x) {
    // Each of the five answers is delayed by 60 ms, so the sum checked below must reach 300 ms;
    // the time of the last request alone would not.
    testing::stall(x.stopping, std::chrono::milliseconds(60));
    const std::string path = request_path(x.request);
    // The digit in the path counts the requests: "/1" gives 1 and a redirect to "/2", up to "/5",
    // which is answered with the page.
    const int n = path.size() == 2 ? path[1] - '0' : 0;
    std::string next = "/";
    next += std::to_string(n + 1);
    send_all(x.stream, n < 5 ? redirect(307, next) : std::string("HTTP/1.0 200 OK\r\n\r\nfive"));
  });
  const auto response = http_get("127.0.0.1", server.port(), "/1", {}, 2000);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "five");
  EXPECT_EQ(paths_of(server), (std::vector<std::string>{"/1", "/2", "/3", "/4", "/5"}));
  EXPECT_GE(response->elapsed_ms, 5u * 60u);
  EXPECT_LT(response->elapsed_ms, 5u * 2000u);
}

// --- limits ---------------------------------------------------------------

TEST(HttpGet, ASlowRedirectLoopEndsAtTheCallsTimeLimit) {
  // Each answer takes 300 ms; five of them would take 1500 ms. Within the
  // call's 700 ms the third request is cut at the limit and comes back as
  // the empty response a silent server gives.
  TcpTestServer server([](const TcpExchange& x) {
    testing::stall(x.stopping, std::chrono::milliseconds(300));
    send_all(x.stream, redirect(302, "/again"));
  });
  const auto start = std::chrono::steady_clock::now();
  const auto response = http_get("127.0.0.1", server.port(), "/", {}, 700);
  const auto took = testing::ms_since(start);
  ASSERT_TRUE(response.has_value());
  // Status 0 means connected but no status line read, so the last redirect received is not what
  // the caller gets.
  EXPECT_EQ(response->status, 0);
  // The reported time covers all requests of the call, with 50 ms of slack over the limit.
  EXPECT_LE(response->elapsed_ms, 750u);
  EXPECT_LT(took, 1300);
  // Two answers use 600 ms and the third needs 300 more, so time ends the loop before the count of
  // five can.
  EXPECT_LT(server.requests().size(), 5u);
}

TEST(HttpGet, StopsReadingAfterTheChunkThatPassesFourMebibytes) {
  const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
  TcpTestServer server([&](const TcpExchange& x) {
    // A failed send means the client has closed its end, so the handler stops.
    if (!send_all(x.stream, head)) return;
    const std::string block(64 * 1024, 'a');
    // The cap lies above the client's limit: 77 blocks of 65536 make 5046272 bytes. A client that
    // read them all would fail the upper bound below, and the loop still ends.
    for (int sent = 0; sent < 5'000'000 && !x.stopping; sent += static_cast<int>(block.size())) {
      if (!send_all(x.stream, block)) return;  // the client has gone
    }
  });
  const auto response = http_get("127.0.0.1", server.port(), "/big", {}, 5000);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
  // The limit counts the bytes read from the connection, so the 19 bytes of the head are added
  // back to the body.
  const std::size_t collected = head.size() + response->body.size();
  // The chunk that crosses the limit is kept whole, so the total is above 4 MiB, but by no more
  // than one read of 8192 bytes.
  EXPECT_GT(collected, 4194304u);
  EXPECT_LE(collected, 4194304u + 8192u);
}

TEST(HttpGet, AServerThatStallsMidBodyGivesWhatArrived) {
  TcpTestServer server([](const TcpExchange& x) {
    // The head promises 100 bytes and 4 arrive; the short body is still returned with its status.
    send_all(x.stream, "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart");
    testing::stall(x.stopping, std::chrono::seconds(10));
  });
  const auto start = std::chrono::steady_clock::now();
  const auto response = http_get("127.0.0.1", server.port(), "/", {}, 300);
  const auto took = testing::ms_since(start);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "part");
  EXPECT_GE(response->elapsed_ms, 250u);
  // Well below the 10 seconds the server stalls, so the client ended the wait itself.
  EXPECT_LT(took, 3000);
}

TEST(HttpGet, ATricklingServerIsCutAtTheRequestsTimeLimit) {
  TcpTestServer server([](const TcpExchange& x) {
    if (!send_all(x.stream, "HTTP/1.0 200 OK\r\n\r\n")) return;
    for (int i = 0; i < 500 && !x.stopping; ++i) {
      if (!send_all(x.stream, "x")) return;
      // A byte every 20 ms would keep satisfying a limit that starts anew with each read. Only a
      // limit on the whole request ends this near 500 ms, after about 25 of the 500 bytes.
      testing::stall(x.stopping, std::chrono::milliseconds(20));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const auto response = http_get("127.0.0.1", server.port(), "/", {}, 500);
  const auto took = testing::ms_since(start);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
  EXPECT_FALSE(response->body.empty());
  EXPECT_LT(response->body.size(), 500u);
  EXPECT_GE(response->elapsed_ms, 450u);
  EXPECT_LT(took, 2000);
}

// A server that accepts and says nothing gives a response with status 0, whereas a failed
// connection, in the next test, gives no value. Callers can tell a silent server from an absent
// one.
TEST(HttpGet, ASilentServerGivesAnEmptyResponseAtTheLimit) {
  TcpTestServer server([](const TcpExchange& x) { testing::stall(x.stopping, std::chrono::seconds(10)); });
  const auto response = http_get("127.0.0.1", server.port(), "/", {}, 300);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 0);
  EXPECT_EQ(response->body, "");
  EXPECT_GE(response->elapsed_ms, 250u);
}

TEST(HttpGet, NothingListeningGivesNoResponse) {
  EXPECT_FALSE(http_get("127.0.0.1", testing::closed_port(), "/", {}, 1000).has_value());
  // An empty host gives no value, just like a refused connection.
  EXPECT_FALSE(http_get("", 80, "/", {}, 1000).has_value());
}

// --- titles ---------------------------------------------------------------

TEST(ExtractHtmlTitle, FindsTheTrimmedTitle) {
  // Tags match in any letter case, and multibyte text before or inside the title must not shift
  // the cut. The first opening tag counts, and a closing tag before it is ignored. A tag with
  // attributes is not recognised. An empty result stands equally for a missing, an empty and an
  // unclosed title.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<html><HEAD><TITLE>  Kep Portal \n</TITLE></HEAD></html>", "Kep Portal"},
      {"<TiTlE>\n\tKep \xE6\xA0\xA1\xE5\x9B\xAD\xE7\xBD\x91 \n</tItLe>", "Kep \xE6\xA0\xA1\xE5\x9B\xAD\xE7\xBD\x91"},
      {"\xE6\x97\xA5\xE6\x9C\xAC<title>\xE3\x82\xBF\xE3\x82\xA4</title>\xE8\xAA\x9E", "\xE3\x82\xBF\xE3\x82\xA4"},
      {"<title>first</title><title>second</title>", "first"},
      {"</title><title>after</title>", "after"},
      {"<title></title>", ""},
      {"<title>no closing tag", ""},
      {"<title lang=en>attributes</title>", ""},
      {"no title at all", ""},
      {"", ""},
  };
  for (const auto& [page, title] : cases) EXPECT_EQ(extract_html_title(page), title) << page;
}

}  // namespace
}  // namespace qv
