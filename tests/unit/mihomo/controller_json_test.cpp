/*
 * Feeds JSON text to connection_route_label, connection_chains and json_first_nonempty_str and
 * compares the results with tables of expected values. Each row goes through parse and is handed
 * on as an nlohmann::json value, so bare arrays, strings and null reach the functions as well as
 * objects. The tables hold one rule for odd input: it is skipped or gives an empty result, and a
 * throw would fail the test.
 */
#include "mihomo/controller_json.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

// The false argument turns off exceptions: malformed text comes back as a discarded value, which
// the check reports with the text. EXPECT does not stop the test, so a mistyped row leaves the
// later rows running.
nlohmann::json parse(const std::string& text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(value.is_discarded()) << text;
  return value;
}

TEST(ConnectionRouteLabel, RuleAndChains) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"rule":"MATCH","chains":["DIRECT"]})", "MATCH -> DIRECT"},
      {R"({"rule":"DOMAIN-SUFFIX","rulePayload":"example.org","chains":["Proxy","node-1"]})",
       "DOMAIN-SUFFIX:example.org -> Proxy / node-1"},
      {R"({"chains":["Proxy","node-1"]})", "Proxy / node-1"},
      {R"({"rule":"GEOIP","rulePayload":"CN"})", "GEOIP:CN"},
      {R"({"rule":"MATCH","rulePayload":""})", "MATCH"},
      // A payload without a rule gives no rule text.
      {R"({"rulePayload":"example.org","chains":["Proxy"]})", "Proxy"},
      {R"({"rulePayload":"example.org"})", ""},
      {R"({})", ""},
      // Items that are no strings, or empty strings, are skipped.
      {R"({"rule":"MATCH","chains":["", 7, null, {"a":1}, "relay", ["x"]]})", "MATCH -> relay"},
      {R"({"rule":"MATCH","chains":[7, ""]})", "MATCH"},
      // Members of the wrong type count as absent.
      {R"({"rule":5,"rulePayload":"x","chains":"DIRECT"})", ""},
      {R"({"rule":"MATCH","rulePayload":["x"],"chains":{"0":"DIRECT"}})", "MATCH"},
      {R"({"rule":null,"chains":null})", ""},
      // An entry that is no object.
      {R"(["MATCH","DIRECT"])", ""},
      {R"("MATCH")", ""},
      {R"(null)", ""},
      {R"(42)", ""},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(connection_route_label(parse(text)), label) << text;
}

// Order and repeats both count: "relay" given twice stays twice. A lone string under "chains" is
// not taken as a list of one.
TEST(ConnectionChains, TheNonEmptyStringItemsInOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {R"({"chains":["group","upstream"]})", {"group", "upstream"}},
      {R"({"chains":["", 7, null, "relay", ["x"], "relay"]})", {"relay", "relay"}},
      {R"({"chains":"upstream"})", {}},
      {R"({"chains":{"0":"upstream"}})", {}},
      {R"({})", {}},
      {R"(["upstream"])", {}},
  };
  for (const auto& [text, chains] : cases) EXPECT_EQ(connection_chains(parse(text)), chains) << text;
}

// An empty or non-string value under the first key does not end the search: processName 7 still
// leads to "other".
TEST(JsonFirstNonemptyStr, FirstKeyWithANonEmptyString) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"processName":"app.exe","process":"other"})", "app.exe"},
      {R"({"processName":"","process":"other"})", "other"},
      {R"({"processName":7,"process":"other"})", "other"},
      {R"({"processName":null,"process":["x"]})", ""},
      {R"({"process":"only"})", "only"},
      {R"({})", ""},
      {R"(["processName","x"])", ""},
      {R"("processName")", ""},
      {R"(null)", ""},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(json_first_nonempty_str(parse(text), "processName", "process"), value) << text;
}

}  // namespace
}  // namespace qv
