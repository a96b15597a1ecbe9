// The controller client against controllers the tests start on 127.0.0.1.
#include "mihomo/controller_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mihomo/controller_json.h"
#include "probe/http_client.h"
#include "tests/unit/mihomo/controller_test_server.h"

namespace qv {
namespace {

using testing::ControllerReplies;
using testing::ControllerTestServer;

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(ControllerVersionProbe, SecretOnlyWhereItMayGo) {
  ControllerTestServer guarded(ControllerReplies{.secret = "s3cr3t"});
  ControllerTestServer open(ControllerReplies{});

  // The secret answers the guarded controller.
  auto result = controller_version_probe({guarded.address(), true}, "s3cr3t");
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ok);
  EXPECT_TRUE(result->sent_secret);
  EXPECT_EQ(result->base_url, "http://" + guarded.address());
  EXPECT_EQ(guarded.authorizations(), (std::vector<std::string>{"Bearer s3cr3t"}));

  // A candidate that may not have it is asked without: 401, not ok.
  result = controller_version_probe({guarded.address(), false}, "s3cr3t");
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->ok);
  EXPECT_FALSE(result->sent_secret);
  EXPECT_EQ(guarded.authorizations().back(), "");

  // A core without a secret sends no header at all.
  result = controller_version_probe({open.address(), true}, "");
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ok);
  EXPECT_FALSE(result->sent_secret);
  ASSERT_EQ(open.requests().size(), 1u);
  EXPECT_EQ(open.requests()[0].find("Authorization"), std::string::npos);
  EXPECT_EQ(open.requests()[0].rfind("GET /version HTTP/1.0\r\n", 0), 0u);
}

TEST(ControllerVersionProbe, AnswersThatDoNotCount) {
  // The wrong secret is refused with 401.
  ControllerTestServer guarded(ControllerReplies{.secret = "right"});
  auto result = controller_version_probe({guarded.address(), true}, "wrong");
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->ok);

  // 200 with a blank body.
  ControllerTestServer blank(ControllerReplies{.version = " \r\n\t "});
  result = controller_version_probe({blank.address(), true}, "");
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->ok);

  // Nothing listening: a result that is not ok; an address that does not
  // parse: no result.
  result = controller_version_probe({"127.0.0.1:" + std::to_string(testing::closed_port()), true}, "");
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->ok);
  EXPECT_FALSE(controller_version_probe({"127.0.0.1:ui", true}, "").has_value());
}

TEST(ControllerConnections, TheArrayWithTheSecret) {
  ControllerTestServer core(ControllerReplies{
      .secret = "s3cr3t",
      .connections = R"({"downloadTotal":1,"connections":[{"id":"a","metadata":{"host":"example.org",)"
                     R"("process":"a.exe"}},{"id":"b","chains":["DIRECT"]}]})"});
  const ControllerEndpoint endpoint{"127.0.0.1", core.port()};
  const ControllerConnections connections = controller_connections(endpoint, "s3cr3t");
  ASSERT_EQ(connections.entries.size(), 2u);
  EXPECT_EQ(connections.entries[0]["metadata"]["processName"], "a.exe");
  EXPECT_EQ(connections.entries[1]["chains"][0], "DIRECT");
  EXPECT_EQ(connections.cut_at, std::nullopt);
  EXPECT_EQ(core.authorizations(), (std::vector<std::string>{"Bearer s3cr3t"}));
  EXPECT_EQ(core.requests()[0].rfind("GET /connections HTTP/1.0\r\n", 0), 0u);

  // Without the secret the controller answers 401: nothing.
  EXPECT_TRUE(controller_connections(endpoint, "").entries.empty());
}

TEST(ControllerConnections, DeeplyNestedRepliesAreRefusedAndLongOnesCut) {
  // 64 levels are read; one more is refused whole.
  const std::string deep_ok = R"({"connections":[{"rule":"r","x":)" + nested(61) + "}]}";
  const std::string too_deep = R"({"connections":[{"rule":"r","x":)" + nested(62) + "}]}";
  // Far deeper than any stack would survive in a recursive reader.
  const std::string hostile = R"({"connections":[)" + nested(200000) + "]}";
  // A valid reply just within 4 MiB, and one whose only entry passes it
  // (by more than the client's last read can bring in).
  const std::string large = R"({"connections":[{"rule":")" + std::string(kHttpReadLimit - 200, 'x') + R"("}]})";
  const std::string big = R"({"connections":[{"rule":")" + std::string(kHttpReadLimit + 65536, 'x') + R"("}]})";

  ControllerTestServer ok_server(ControllerReplies{.connections = deep_ok});
  ControllerTestServer deep_server(ControllerReplies{.connections = too_deep});
  ControllerTestServer hostile_server(ControllerReplies{.connections = hostile});
  ControllerTestServer large_server(ControllerReplies{.connections = large});
  ControllerTestServer big_server(ControllerReplies{.connections = big});

  EXPECT_EQ(controller_connections({"127.0.0.1", ok_server.port()}, "").entries.size(), 1u);
  EXPECT_TRUE(controller_connections({"127.0.0.1", deep_server.port()}, "").entries.empty());
  const ControllerConnections refused = controller_connections({"127.0.0.1", hostile_server.port()}, "");
  EXPECT_TRUE(refused.entries.empty());
  EXPECT_EQ(refused.cut_at, std::nullopt);
  EXPECT_EQ(controller_connections({"127.0.0.1", large_server.port()}, "").entries.size(), 1u);
  const ControllerConnections cut = controller_connections({"127.0.0.1", big_server.port()}, "");
  EXPECT_TRUE(cut.entries.empty());
  EXPECT_EQ(cut.cut_at, 0u);
}

TEST(ControllerConnections, AReplyPastTheReadLimitKeepsTheEntriesBeforeTheCut) {
  // Entries of 300 bytes (fewer than may be kept fit into 4 MiB) up to a
  // little past the 4 MiB the client keeps.
  const std::string head = R"({"connections":[)";
  auto entry = [](std::size_t i) {
    std::string text = R"({"metadata":{"processPath":"C:\\Apps\\app)" + std::to_string(i % 10) +
                       R"(.exe"},"rule":"MATCH","chains":["relay-)" + std::to_string(i % 1000000) + R"("],"x":")";
    text.resize(297, '.');
    return text + "\"},";
  };
  ASSERT_EQ(entry(0).size(), 300u);
  std::string body = head;
  std::size_t i = 0;
  while (body.size() < kHttpReadLimit + 100000) body += entry(i++);
  body += R"({"rule":"LAST"}]})";

  ControllerTestServer server(ControllerReplies{.connections = body});
  const ControllerConnections connections = controller_connections({"127.0.0.1", server.port()}, "");
  // The client keeps a little more than 4 MiB of the whole response, its
  // head included; every entry it holds whole is read.
  const std::size_t at_least = (kHttpReadLimit - 1024 - head.size()) / 300;
  const std::size_t at_most = (kHttpReadLimit + 8192 - head.size()) / 300;
  ASSERT_TRUE(connections.cut_at.has_value());
  EXPECT_GE(*connections.cut_at, at_least);
  EXPECT_LE(*connections.cut_at, at_most);
  ASSERT_EQ(connections.entries.size(), *connections.cut_at);
  for (std::size_t k = 0; k < connections.entries.size(); k += 2999)
    EXPECT_EQ(connection_route_label(connections.entries[k]), "MATCH -> relay-" + std::to_string(k)) << k;
  EXPECT_EQ(connections.entries.back()["metadata"]["processPath"],
            "C:\\Apps\\app" + std::to_string((connections.entries.size() - 1) % 10) + ".exe");
}

TEST(ConnectionsFromReply, OnlyAnObjectsConnectionsArray) {
  struct Case {
    std::string body;
    std::size_t count;
  };
  const std::vector<Case> cases{
      // Elements that name no process, rule or chain are not kept.
      {R"({"connections":[{"rule":"a"},{"id":"a"},1,"x",null]})", 1},
      {R"({"connections":null})", 0},
      {R"({"connections":{"0":{"rule":"a"}}})", 0},
      {R"({"total":1})", 0},
      {R"([{"connections":[{"rule":"a"}]}])", 0},
      {R"({"connections":[{"rule":"a"}]} trailing)", 0},
      {"not json", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(connections_from_reply(c.body).entries.size(), c.count) << c.body;

  EXPECT_TRUE(parse_controller_json(nested(64)).has_value());
  EXPECT_FALSE(parse_controller_json(nested(65)).has_value());
  EXPECT_FALSE(parse_controller_json(std::string(64, '[') + "{\"a\":1}" + std::string(64, ']')).has_value());
  // Brackets inside strings, escaped quotes included, are no nesting.
  const std::string brackets(100, '[');
  EXPECT_TRUE(parse_controller_json("{\"a\":\"" + brackets + "\\\"" + brackets + "\"}").has_value());
  EXPECT_FALSE(json_nesting_within("[\"\\\\\"" + nested(64), 64));
}

}  // namespace
}  // namespace qv
