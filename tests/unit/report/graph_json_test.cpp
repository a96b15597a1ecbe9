/*
 * Pins the JSON text of the graph writer byte for byte, for a whole document, for single numbers
 * and for single strings. A hand-built document full of awkward characters is compared with a
 * literal and then read back through nlohmann::json, so both spelling and meaning are checked. The
 * number and string tests call the append functions directly on a fresh string. The invalid UTF-8
 * test damages the same small document by index, so a change to its builder can reach two tests.
 */
#include "report/graph_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace qv {
namespace {

// Sets four texts only. Status, meta, probe and detail keep their defaults, which the golden text
// shows as "", "", false and null.
NodeItem item(std::string id, std::string k, std::string v, std::string role) {
  NodeItem it;
  it.id = std::move(id);
  it.k = std::move(k);
  it.v = std::move(v);
  it.role = std::move(role);
  return it;
}

// Order and nesting matter to the callers: nodes[0].items[1] must carry a detail whose first item
// has a detail of its own, because the invalid UTF-8 test dereferences that path.
GraphDocument small_document() {
  GraphDocument doc;
  doc.profile = "p";
  doc.evidenceModel = "m";
  doc.interception.level = "LIKELY";
  doc.interception.displayLevel = "LIKELY";
  // Expected as 6.0, since the score is written in the form used for doubles and not as an
  // integer.
  doc.interception.score = 6;
  doc.interception.signals = {"a \"quoted\" signal", "tab\there"};
  doc.interception.proxyLikeListeners = 2;
  doc.interception.proxyCandidateProcesses = 1;
  doc.interception.routeSourceMismatch = true;

  GraphNode app;
  app.id = "app";
  app.label = "</script><img src=x onerror=alert(1)>";
  app.sub = "back\\slash\nline \x01\x1f end";
  app.kind = "source";
  app.status = "OK";
  NodeItem route = item("default", "IPv4", "0.0.0.0/0", "out");
  route.status = "OK";
  route.meta = "\xE7\xBD\x91 \xE2\x80\xA8";  // kept as it is
  route.probe = true;
  NodeItem sockets = item("sockets", "sockets", "2", "prop");
  ItemDetail detail;
  detail.label = "d";
  detail.kind = "socket";
  NodeItem inner = item("s1", "tcp", "1.2.3.4:443", "prop");
  // The empty list ends the nesting at the second detail level and is expected as [] instead of
  // being left out.
  inner.detail = ItemDetail{"dd", "", "flow", "WARN", {}};
  detail.items = {inner};
  sockets.detail = detail;
  app.items = {route, sockets};

  GraphNode tun;
  tun.id = "tun-20-l1";
  tun.label = "Meta";
  tun.kind = "tun";
  tun.sel = true;
  // This node sets the index, layer, process and lane, and the first node does not. The golden
  // text has these four keys here only, so unset values are omitted and not written as null.
  tun.ifIndex = 20;
  tun.layer = 1;
  tun.processId = 4242;
  tun.layoutLane = "evidence";

  doc.nodes = {app, tun};
  // The confidences 1.0, 0.45 and NaN are expected as 1.0, 0.45 and null, because JSON has no
  // spelling for NaN. An empty fromItem or evidence is still written, as "".
  doc.edges = {GraphEdge{"app", "default", "tun-20-l1", "main", false, true, 1.0, "route"},
               GraphEdge{"app", "", "tun-20-l1", "possible", false, false, 0.45, ""},
               GraphEdge{"tun-20-l1", "", "app", "evidence", true, false,
                         std::numeric_limits<double>::quiet_NaN(), "<!--"}};
  return doc;
}

TEST(GraphJson, GoldenTextForASmallDocument) {
  // Key order, spacing and number spelling are all part of the expectation, so moving a key breaks
  // this test even where the JSON stays equivalent. The version, the snapshot count and the limits
  // are not set by the builder; they have to appear without its help.
  const std::string expected =
      "{\"version\":5.2,\"profile\":\"p\",\"evidenceModel\":\"m\","
      "\"interception\":{\"level\":\"LIKELY\",\"displayLevel\":\"LIKELY\",\"score\":6.0,"
      "\"signals\":[\"a \\\"quoted\\\" signal\",\"tab\\there\"],\"proxyLikeListeners\":2,"
      "\"proxyCandidateProcesses\":1,\"protocolProxyListeners\":0,\"protocolProxyProcesses\":0,"
      "\"driverHits\":0,\"serviceHits\":0,\"routeSourceMismatch\":true},"
      "\"tcpSnapshots\":3,\"limits\":{\"maxDepth\":10,\"maxNodes\":90,\"maxRepeatPerPid\":3},"
      "\"nodes\":["
      "{\"id\":\"app\",\"label\":\"\\u003c/script>\\u003cimg src=x onerror=alert(1)>\","
      "\"sub\":\"back\\\\slash\\nline \\u0001\\u001f end\",\"kind\":\"source\",\"status\":\"OK\",\"sel\":false,"
      "\"items\":["
      "{\"id\":\"default\",\"k\":\"IPv4\",\"v\":\"0.0.0.0/0\",\"status\":\"OK\","
      "\"meta\":\"\xE7\xBD\x91 \xE2\x80\xA8\",\"role\":\"out\",\"probe\":true,\"detail\":null},"
      "{\"id\":\"sockets\",\"k\":\"sockets\",\"v\":\"2\",\"status\":\"\",\"meta\":\"\",\"role\":\"prop\","
      "\"probe\":false,\"detail\":{\"label\":\"d\",\"sub\":\"\",\"kind\":\"socket\",\"status\":\"\",\"items\":["
      "{\"id\":\"s1\",\"k\":\"tcp\",\"v\":\"1.2.3.4:443\",\"status\":\"\",\"meta\":\"\",\"role\":\"prop\","
      "\"probe\":false,\"detail\":{\"label\":\"dd\",\"sub\":\"\",\"kind\":\"flow\",\"status\":\"WARN\","
      "\"items\":[]}}]}}]},"
      "{\"id\":\"tun-20-l1\",\"label\":\"Meta\",\"sub\":\"\",\"kind\":\"tun\",\"status\":\"\",\"sel\":true,"
      "\"items\":[],\"ifIndex\":20,\"layer\":1,\"processId\":4242,\"layoutLane\":\"evidence\"}],"
      "\"edges\":["
      "{\"from\":\"app\",\"fromItem\":\"default\",\"to\":\"tun-20-l1\",\"kind\":\"main\",\"dead\":false,"
      "\"bad\":true,\"confidence\":1.0,\"evidence\":\"route\"},"
      "{\"from\":\"app\",\"fromItem\":\"\",\"to\":\"tun-20-l1\",\"kind\":\"possible\",\"dead\":false,"
      "\"bad\":false,\"confidence\":0.45,\"evidence\":\"\"},"
      "{\"from\":\"tun-20-l1\",\"fromItem\":\"\",\"to\":\"app\",\"kind\":\"evidence\",\"dead\":true,"
      "\"bad\":false,\"confidence\":null,\"evidence\":\"\\u003c!--\"}]}";
  const std::string json = graph_document_json(small_document());
  EXPECT_EQ(json, expected);
  EXPECT_EQ(json.find('<'), std::string::npos);

  // The text is JSON that reads back to the same texts.
  const auto parsed = nlohmann::json::parse(json, nullptr, false);
  // With exceptions turned off, a syntax error gives a discarded value, so this has to be ruled
  // out before the result is indexed.
  ASSERT_FALSE(parsed.is_discarded());
  EXPECT_EQ(parsed["nodes"][0]["label"].get<std::string>(), "</script><img src=x onerror=alert(1)>");
  EXPECT_EQ(parsed["nodes"][0]["sub"].get<std::string>(), "back\\slash\nline \x01\x1f end");
}

TEST(GraphJson, EmptyGraphKeepsEveryDocumentKey) {
  GraphDocument doc;
  const std::string json = graph_document_json(doc);
  // Sixteen characters reach up to the opening quote of the second key, which shows that the
  // version comes first and is followed by a comma.
  EXPECT_EQ(json.substr(0, 16), "{\"version\":5.2,\"");
  EXPECT_NE(json.find(",\"tcpSnapshots\":3,\"limits\":{\"maxDepth\":10,\"maxNodes\":90,\"maxRepeatPerPid\":3},"
                      "\"nodes\":[],\"edges\":[]}"),
            std::string::npos);
  EXPECT_EQ(json.back(), '}');
  EXPECT_FALSE(nlohmann::json::parse(json, nullptr, false).is_discarded());
}

TEST(GraphJson, NumberForms) {
  // The digits are the fewest that read back to the same double: 0.1 + 0.2 needs
  // 0.30000000000000004. The form then goes by length: 0.001 and 1e-03 both take five characters,
  // so the fixed form wins, while 0.0001 takes six against five for 1e-04. A fixed form without a
  // point gets ".0", as in 100.0.
  const std::pair<double, const char*> cases[] = {
      {5.2, "5.2"},
      {1.0, "1.0"},
      {8, "8.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {0.45, "0.45"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-3.5, "-3.5"},
      // The shorter of the fixed and the exponent form, the fixed one on a tie.
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1e-7, "1e-07"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {1e6, "1e+06"},
      {123456.0, "123456.0"},
      {100, "100.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {0.001, "0.001"},
      {0.0001, "1e-04"},
      {1.5e-5, "1.5e-05"},
      {12345.678, "12345.678"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, expected] : cases) {
    std::string out;
    append_json_double(out, value);
    EXPECT_EQ(out, expected);
    // NaN and the infinities become null, which cannot be read as a double. For the rest the
    // comparison is exact, but -0.0 equals 0.0, so only the text comparison above holds the sign
    // of zero.
    if (std::isfinite(value)) {
      EXPECT_EQ(nlohmann::json::parse(out).get<double>(), value) << out;
    }
  }
}

// Every text is UTF-8 by the time it reaches the writer; should one not be,
// each invalid sequence is written as U+FFFD and the document stays JSON.
TEST(GraphJson, InvalidUtf8IsWrittenAsReplacementCharacters) {
  const std::string kFffd = "\xEF\xBF\xBD";
  // A mark stands for a broken sequence, not always for one byte: E2 82 is a valid beginning and
  // gives one mark, while A0 cannot follow ED, so ED A0 80 gives three. The character after the
  // break is kept and escaped as usual. The first input is joined from two literals because "b" is
  // a hex digit and would be read into \xFF.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("a\xFF") + "b", "a" + kFffd + "b"},
      {"\x80\x80", kFffd + kFffd},                          // continuation bytes without a lead
      {"\xC3", kFffd},                                      // cut off at the end
      {"\xE2\x82<", kFffd + "\\u003c"},                     // cut off before a "<"
      {"\xC0\xAF", kFffd + kFffd},                          // overlong "/"
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // a surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xE7\xBD\x91\xFE\"", "\xE7\xBD\x91" + kFffd + "\\\""},
  };
  for (const auto& [text, expected] : cases) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, "\"" + expected + "\"");
  }

  GraphDocument doc = small_document();
  // C3 needs a continuation byte but meets "(", and FF is never valid, so two marks are expected
  // and the characters around them stay.
  const std::string bad = "x\xC3(\xFF</";
  // The damaged places cover a top-level text, a list entry, a node, a nested detail, an optional
  // field and an edge. A writer path that let the bytes through at one of them would make the
  // whole parse fail.
  doc.profile = bad;
  doc.interception.signals.push_back(bad);
  doc.nodes[0].label = bad;
  doc.nodes[0].items[1].detail->items[0].detail->label = bad;
  doc.nodes[1].layoutLane = bad;
  doc.edges[0].evidence = bad;
  const std::string json = graph_document_json(doc);
  const auto parsed = nlohmann::json::parse(json, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json;
  const std::string repaired = "x" + kFffd + "(" + kFffd + "</";
  EXPECT_EQ(parsed["profile"], repaired);
  EXPECT_EQ(parsed["interception"]["signals"].back(), repaired);
  EXPECT_EQ(parsed["nodes"][0]["label"], repaired);
  EXPECT_EQ(parsed["nodes"][0]["items"][1]["detail"]["items"][0]["detail"]["label"], repaired);
  EXPECT_EQ(parsed["nodes"][1]["layoutLane"], repaired);
  EXPECT_EQ(parsed["edges"][0]["evidence"], repaired);
  // The repaired texts still contain "</" once parsed, so this shows that repair and "<" escaping
  // work together on the same string.
  EXPECT_EQ(json.find('<'), std::string::npos);
}

TEST(GraphJson, StringEscapes) {
  const std::pair<std::string, const char*> cases[] = {
      {"plain", "\"plain\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\0\x0b\x1f\x7f", 4), "\"\\u0000\\u000b\\u001f\x7f\""},
      {"a</script>b", "\"a\\u003c/script>b\""},
      {"/ & ' >", "\"/ & ' >\""},
  };
  for (const auto& [text, expected] : cases) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
}  // namespace qv
