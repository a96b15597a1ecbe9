/*
 * Pins down how the JSON text of a connections reply becomes kept entries, route labels and
 * process names. The small readers are tried first on single values that parse() makes from
 * literals. Later tests pass whole or cut bodies to connections_from_reply and look at the kept
 * entries through those same readers, so a change to a reader can also shift what the reply tests
 * see. Reading bridges the two sides: it holds what the readers return, so that a kept entry can
 * be compared with the same entry parsed in full. All bodies are built in memory and no test
 * depends on another.
 */
#include "mihomo/controller_json.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

nlohmann::json parse(const std::string& text) {
  // The false turns exceptions off, so malformed text comes back as a discarded value instead of
  // ending the test with a throw.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  // EXPECT rather than ASSERT, because the fatal form returns without a value and so cannot stand
  // in a function that returns one.
  EXPECT_FALSE(value.is_discarded()) << text;
  return value;
}

// A label is the rule, then ":" and the payload if that is not empty, then " -> " and the chains
// joined with " / ". The arrow needs text on both sides: a rule with chains [7, ""] gives plain
// "MATCH", and chains without a rule start with no arrow.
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

// The limit of 3 applies to each chain separately and counts distinct labels. For "upstream" the
// repeated MATCH uses one place, DOMAIN and GEOIP:US take the other two, and GEOIP:JP is dropped,
// while "group" and "relay" still get theirs. An entry naming "relay" twice adds its label once.
TEST(RouteLabelsByChain, TheDistinctLabelsOfTheEntriesNamingEachChain) {
  std::vector<nlohmann::json> connections;
  for (const char* text : {
           R"({"rule":"MATCH","chains":["upstream"]})",
           R"({"rule":"MATCH","chains":["upstream"]})",  // the same label once
           R"({"rule":"DOMAIN","rulePayload":"a.example","chains":["group","upstream"]})",
           R"({"chains":["", 7, null, "relay", ["x"], "relay"]})",
           R"({"rule":"GEOIP","rulePayload":"US","chains":["upstream"]})",
           R"({"rule":"GEOIP","rulePayload":"JP","chains":["upstream"]})",  // past the limit
           R"({"rule":"MATCH","chains":"upstream"})",                     // no array
           R"({"rule":"MATCH","chains":{"0":"upstream"}})",
           R"(["upstream"])",
       })
    connections.push_back(parse(text));
  // The vectors compare in order, so labels must stay in the order in which the entries first
  // produced them.
  const std::map<std::string, std::vector<std::string>, std::less<>> expected{
      {"upstream", {"MATCH -> upstream", "DOMAIN:a.example -> group / upstream", "GEOIP:US -> upstream"}},
      {"group", {"DOMAIN:a.example -> group / upstream"}},
      {"relay", {"relay / relay"}},
  };
  EXPECT_EQ(route_labels_by_chain(connections, 3), expected);
}

// What the graph reads of an entry: its route label, the process name and
// path of its metadata, and the labels it gives each of its chains.
struct Reading {
  // reading() fills these by position, so its return list must follow this order of declaration.
  std::string label, name, path;
  std::map<std::string, std::vector<std::string>, std::less<>> by_chain;
  // Serves both the comparison of whole vectors and, through the != that C++20 derives from it,
  // the test for a reading that is entirely empty.
  friend bool operator==(const Reading&, const Reading&) = default;
};

// An entry without metadata, or one that is no object, is read through a null value, for which
// json_first_nonempty_str gives "". The contains() check has to come first, since operator[] on a
// const object must not be asked for a missing key.
Reading reading(const nlohmann::json& entry) {
  static const nlohmann::json kNone;
  const nlohmann::json* metadata = &kNone;
  if (entry.is_object() && entry.contains("metadata")) metadata = &entry["metadata"];
  return {connection_route_label(entry), json_first_nonempty_str(*metadata, "processName", "process"),
          json_first_nonempty_str(*metadata, "processPath", "processPathName"), route_labels_by_chain({entry}, 3)};
}

// Each entry is read twice, once parsed alone in full and once as kept from the reply, and both
// must agree. With the doubled members, the last "metadata" replaces the first as a whole: the
// process "x" is gone, the path is "C:\z.exe" and the label is "SECOND -> b".
TEST(ConnectionsFromReply, EachKeptEntryReadsAsTheWholeEntryDoes) {
  const std::vector<std::string> entries{
      R"({"id":"1","metadata":{"network":"tcp","host":"a.example","process":"app.exe",)"
      R"("processPath":"C:\\Apps\\app.exe"},"upload":1,"chains":["Proxy","node-1"],"rule":"DOMAIN",)"
      R"("rulePayload":"a.example","start":"2025-02-03T07:05:09Z"})",
      R"({"metadata":{"processName":"","process":"second.exe","processPath":7,"processPathName":"D:\\b.exe"}})",
      R"({"metadata":{"processName":"first.exe","process":"second.exe"},"rule":"MATCH","rulePayload":""})",
      R"({"rulePayload":"only-a-payload","rule":"GEOIP"})",
      R"({"chains":["", 7, null, {"a":"x"}, "relay", ["y"], "relay"]})",
      // A member named twice counts with its last value.
      R"({"rule":"FIRST","rule":"SECOND","chains":["a"],"chains":["b"],"metadata":{"process":"x"},)"
      R"("metadata":{"processPath":"C:\\y.exe","processPath":"C:\\z.exe"}})",
      R"({"rule":"MATCH","rule":5,"chains":["c"],"metadata":{"process":"p"},"metadata":null})",
      // Deeper values are no members of the entry.
      R"({"x":{"rule":"NESTED","metadata":{"process":"n.exe"}},"metadata":{"x":{"process":"m.exe"}},)"
      R"("chains":[["deep"]],"rule":"TOP"})",
      R"({"metadata":"app.exe","chains":"DIRECT","rule":["MATCH"]})",
  };
  std::string body = R"({"downloadTotal":1,"connections":[)";
  for (const std::string& entry : entries) body += entry + ",";
  // Every entry was followed by a comma, so the last character is the surplus one and becomes the
  // closing bracket of the list.
  body.back() = ']';
  body += "}";
  const ControllerConnections reply = connections_from_reply(body);
  EXPECT_EQ(reply.cut_at, std::nullopt);
  std::vector<Reading> expected, actual;
  // Entries whose reading is empty are left out here because connections_from_reply does not keep
  // them; otherwise the two vectors would differ in length.
  for (const std::string& entry : entries)
    if (const Reading whole = reading(parse(entry)); whole != Reading{}) expected.push_back(whole);
  // A kept entry may store a value under another key than the reply did, as "process" becomes
  // "processName" in the first one. The readings still match because reading() tries both names.
  for (const nlohmann::json& entry : reply.entries) actual.push_back(reading(entry));
  EXPECT_EQ(actual, expected);
  // Guards the comparison above against passing on two empty or shortened vectors.
  EXPECT_EQ(expected.size(), 8u);  // only the last entry names nothing the graph reads

  // Nothing else of an entry is kept.
  EXPECT_EQ(reply.entries[0], parse(R"({"metadata":{"processName":"app.exe","processPath":"C:\\Apps\\app.exe"},)"
                                    R"("chains":["Proxy","node-1"],"rule":"DOMAIN","rulePayload":"a.example"})"));
}

// None of these bodies ends inside its list, so cut_at stays empty even where nothing is kept.
// Text after the closing brace voids entries already read, but blanks there do not. An object
// inside a nested array is no entry of the list, which is why "B" is missing from the first case.
TEST(ConnectionsFromReply, TheReplyAroundTheList) {
  struct Case {
    std::string body;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases{
      {R"({"connections":[{"rule":"A"},1,"x",null,[{"rule":"B"}],{"id":"no-name"}]})", {"A"}},
      {R"({"connections":[{"rule":"A"}],"total":2})", {"A"}},
      // The last "connections" member counts, as in a reader of the whole.
      {R"({"connections":[{"rule":"A"}],"connections":[{"rule":"B"}]})", {"B"}},
      {R"({"connections":[{"rule":"A"}],"connections":null})", {}},
      {R"({"connections":null})", {}},
      {R"({"connections":{"0":{"rule":"A"}}})", {}},
      {R"({"x":{"connections":[{"rule":"A"}]}})", {}},
      {R"([{"connections":[{"rule":"A"}]}])", {}},
      {R"({"connections":[{"rule":"A"}]} trailing)", {}},
      {R"({"connections":[{"rule":"A"}]} {)", {}},
      {R"({"connections":[{"rule":"A"}]}  )", {"A"}},
      {"not json", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const ControllerConnections reply = connections_from_reply(c.body);
    std::vector<std::string> labels;
    for (const nlohmann::json& entry : reply.entries) labels.push_back(connection_route_label(entry));
    EXPECT_EQ(labels, c.labels) << c.body;
    EXPECT_EQ(reply.cut_at, std::nullopt) << c.body;
  }
}

// cut_at is the index of the first list element that was not read whole, counting the elements
// that are not kept. In head, "A", 7 and the "id" object are 0 to 2 and the entry for "B" is 3, so
// a cut inside it gives 3 with only "A" kept. A cut_at of 0 means the list had begun; no value
// means that no element is known to be missing.
TEST(ConnectionsFromReply, AReplyCutInsideItsListKeepsTheEntriesBeforeTheCut) {
  // Ends after the closed string "p" with the chains array, the entry, the list and the outer
  // object still open, so "]}" completes the entry for "B".
  const std::string head = R"({"downloadTotal":1,"connections":[{"rule":"A"},7,{"id":"x"},{"rule":"B","chains":["p")";
  struct Case {
    std::string body;
    std::vector<std::string> labels;
    std::optional<std::size_t> cut_at;
  };
  const std::vector<Case> cases{
      // Inside an entry, between entries, inside strings, numbers, literals
      // and escapes: the entries read whole are kept.
      {head, {"A"}, 3},
      {head + "]", {"A"}, 3},
      {head + "]}", {"A", "B -> p"}, 4},
      {head + "]},", {"A", "B -> p"}, 4},
      {head + "]},{\"rule\":\"C", {"A", "B -> p"}, 4},
      // A number that reaches the cut is read as it stands.
      {head + "]},12", {"A", "B -> p"}, 5},
      {head + "]},tr", {"A", "B -> p"}, 4},
      {head + "]},{\"rule\":\"C\\u00", {"A", "B -> p"}, 4},
      {head + "]},{\"rule\":\"C\\ud83d", {"A", "B -> p"}, 4},
      {head + "]},{\"rule\":\"C\\", {"A", "B -> p"}, 4},
      {R"({"connections":[)", {}, 0},
      // The list was whole: nothing is missing from it.
      {R"({"connections":[{"rule":"A"}],"total":)", {"A"}, std::nullopt},
      // Cut before the list, or broken rather than cut: nothing.
      {R"({"downloadTotal":1,"conne)", {}, std::nullopt},
      {head + "]},@", {}, std::nullopt},
      {head + "]},{\"rule\":\"C\"]", {}, std::nullopt},
      {R"([{"connections":[{"rule":"A"}],)", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const ControllerConnections reply = connections_from_reply(c.body);
    std::vector<std::string> labels;
    for (const nlohmann::json& entry : reply.entries) labels.push_back(connection_route_label(entry));
    EXPECT_EQ(labels, c.labels) << c.body;
    EXPECT_EQ(reply.cut_at, c.cut_at) << c.body;
  }
}

TEST(ConnectionsFromReply, AtMostTheLimitOfEntriesIsKept) {
  // Elements that name nothing do not count toward the limit.
  auto reply = [](std::size_t named, std::size_t inert_after) {
    // Makes one inert element, then a rule and a 0 for each named entry, then the empty objects.
    // The final comma turns into the closing bracket.
    std::string text = R"({"connections":[{"id":"inert"},)";
    for (std::size_t i = 0; i < named; ++i) text += R"({"rule":"R)" + std::to_string(i) + R"("},0,)";
    for (std::size_t i = 0; i < inert_after; ++i) text += "{},";
    text.back() = ']';
    return text + "}";
  };
  // Reaching the limit exactly is no cut: the elements that follow name nothing, so no entry was
  // turned away.
  const ControllerConnections full = connections_from_reply(reply(kMaxKeptConnections, 3));
  EXPECT_EQ(full.entries.size(), kMaxKeptConnections);
  EXPECT_EQ(full.cut_at, std::nullopt);
  EXPECT_EQ(connection_route_label(full.entries.back()), "R" + std::to_string(kMaxKeptConnections - 1));

  // The cut falls on the first entry that names something once the limit is full. With a limit of
  // 3, the inert element is 0, the kept rules are 1, 3 and 5, and the refused one is 7, which is 1
  // + 2 * 3.
  const ControllerConnections over = connections_from_reply(reply(kMaxKeptConnections + 2, 0));
  EXPECT_EQ(over.entries.size(), kMaxKeptConnections);
  EXPECT_EQ(over.cut_at, 1 + 2 * kMaxKeptConnections);  // the inert one, then a rule and a 0 each
  EXPECT_EQ(connection_route_label(over.entries.back()), "R" + std::to_string(kMaxKeptConnections - 1));

  // The depth limit holds for the whole reply, also past the cut.
  EXPECT_TRUE(connections_from_reply(reply(kMaxKeptConnections + 2, 0) + std::string(65, '[')).entries.empty());
}

// nlohmann's parser rejects an unpaired surrogate escape, which would cost the whole reply, so
// each one has to turn into U+FFFD before or during reading. The second entry shows that its
// neighbours survive.
TEST(ConnectionsFromReply, AnUnpairedEscapedSurrogateSpoilsOnlyItsOwnText) {
  const std::string replacement = "\uFFFD";
  struct Case {
    std::string chain, shown;
  };
  const std::vector<Case> cases{
      {R"(Q09\ud800x)", "Q09" + replacement + "x"},
      {R"(\udc00)", replacement},
      {R"(a\ud800\u0041)", "a" + replacement + "A"},
      {R"(\ud800\ud800\udc00)", replacement + "\U00010000"},
      {R"(\uDBFF\uDFFF\uDFFF)", "\U0010FFFF" + replacement},
      {R"(\ud800)", replacement},
      // An escaped backslash before "ud800" is no escape of a surrogate.
      {R"(\\ud800)", "\\ud800"},
  };
  for (const Case& c : cases) {
    const ControllerConnections reply = connections_from_reply(
        R"({"connections":[{"rule":"MATCH","chains":[")" + c.chain + R"("]},{"rule":"DOMAIN","chains":["ok"]}]})");
    // Fatal, because the next lines index both entries.
    ASSERT_EQ(reply.entries.size(), 2u) << c.chain;
    EXPECT_EQ(connection_route_label(reply.entries[0]), "MATCH -> " + c.shown) << c.chain;
    EXPECT_EQ(connection_route_label(reply.entries[1]), "DOMAIN -> ok") << c.chain;
  }
  // The whole reply, read at once, says the same.
  const auto whole = parse_controller_json(R"({"connections":[{"chains":["\udc00x"]}]})");
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ((*whole)["connections"][0]["chains"][0], replacement + "x");
}

// The order of the keys in the call decides, not their order in the object. An empty string or a
// value of another type passes the turn to the next key, and a value that is no object gives "",
// even an array that contains the key as text.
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
