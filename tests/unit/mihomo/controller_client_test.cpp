// The controller client against controllers the tests start on 127.0.0.1.
#include "mihomo/controller_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mihomo/controller_json.h"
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
      .connections = R"({"downloadTotal":1,"connections":[{"id":"a","metadata":{"host":"example.org"}},)"
                     R"({"id":"b","chains":["DIRECT"]}]})"});
  const ControllerEndpoint endpoint{"127.0.0.1", core.port()};
  const std::vector<nlohmann::json> connections = controller_connections(endpoint, "s3cr3t");
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0]["id"], "a");
  EXPECT_EQ(connections[1]["chains"][0], "DIRECT");
  EXPECT_EQ(core.authorizations(), (std::vector<std::string>{"Bearer s3cr3t"}));
  EXPECT_EQ(core.requests()[0].rfind("GET /connections HTTP/1.0\r\n", 0), 0u);

  // Without the secret the controller answers 401: nothing.
  EXPECT_TRUE(controller_connections(endpoint, "").empty());
}

TEST(ControllerConnections, OversizedAndDeeplyNestedRepliesAreRefused) {
  // 64 levels are read; one more is refused whole.
  const std::string deep_ok = R"({"connections":[)" + nested(62) + "]}";
  const std::string too_deep = R"({"connections":[)" + nested(63) + "]}";
  // Far deeper than any stack would survive in a recursive reader.
  const std::string hostile = R"({"connections":[)" + nested(200000) + "]}";
  // A valid reply just within 4 MiB, and one that passes it.
  const std::string large = R"({"connections":[")" + std::string(kConnectionsReplyLimit - 200, 'x') + R"("]})";
  const std::string big = R"({"connections":[")" + std::string(kConnectionsReplyLimit, 'x') + R"("]})";

  ControllerTestServer ok_server(ControllerReplies{.connections = deep_ok});
  ControllerTestServer deep_server(ControllerReplies{.connections = too_deep});
  ControllerTestServer hostile_server(ControllerReplies{.connections = hostile});
  ControllerTestServer large_server(ControllerReplies{.connections = large});
  ControllerTestServer big_server(ControllerReplies{.connections = big});

  EXPECT_EQ(controller_connections({"127.0.0.1", ok_server.port()}, "").size(), 1u);
  EXPECT_TRUE(controller_connections({"127.0.0.1", deep_server.port()}, "").empty());
  EXPECT_TRUE(controller_connections({"127.0.0.1", hostile_server.port()}, "").empty());
  EXPECT_EQ(controller_connections({"127.0.0.1", large_server.port()}, "").size(), 1u);
  EXPECT_TRUE(controller_connections({"127.0.0.1", big_server.port()}, "").empty());
}

TEST(ConnectionsFromReply, OnlyAnObjectsConnectionsArray) {
  struct Case {
    std::string body;
    std::size_t count;
  };
  const std::vector<Case> cases{
      {R"({"connections":[{"id":"a"},1,"x",null]})", 4},
      {R"({"connections":null})", 0},
      {R"({"connections":{"0":{}}})", 0},
      {R"({"total":1})", 0},
      {R"([{"connections":[1]}])", 0},
      {R"({"connections":[1]} trailing)", 0},
      {"not json", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(connections_from_reply(c.body).size(), c.count) << c.body;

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
