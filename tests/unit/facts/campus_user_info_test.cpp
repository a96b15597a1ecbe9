/*
 * Checks how the text of a campus user-information reply becomes a CampusLogin, and how outside
 * JSON is parsed and shown. The first tests give texts straight to read_campus_login, which
 * accepts a JSON object, a JSONP call around one, or a comma-separated line. A later test goes
 * through read_campus_user_info, which first trims the body and looks at the HTTP status. The last
 * two exercise the JSON helpers alone: the text shown for each kind of value and the nesting limit
 * that bounds what is parsed.
 */
#include "facts/campus_user_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facts/json_display_text.h"

namespace qv {
namespace {

// The members of login are, in order, user name, online address, byte count, seconds and the
// logged-in flag.
struct LoginCase {
  std::string name;
  std::string text;
  CampusLogin login;
};

// The result for anything that is not a login. Comparing whole objects against it also proves that
// no partial data leaks through, such as an online_ip found beside an empty user_name.
const CampusLogin kOffline{};

TEST(CampusLogin, ReplyShapes) {
  // In the comma form, at least nine fields are needed; the first, ninth, fourth and fifth become
  // name, address, bytes and seconds, untrimmed. An empty name there still counts as logged in,
  // while in JSON an empty or null user_name means offline. JSONP is cut from the first "(" to the
  // last ")", so the brackets in "a(b)" survive.
  const std::vector<LoginCase> cases{
      {"json with user_name", R"({"user_name":"u1","online_ip":"10.2.3.4","sum_bytes":123})",
       {"u1", "10.2.3.4", "123", "", true}},
      {"json with every member", R"({"user_name":"u1","online_ip":"10.2.3.4","sum_bytes":1.5,"sum_seconds":"3600"})",
       {"u1", "10.2.3.4", "1.5", "3600", true}},
      {"json user_name a number", R"({"user_name":42})", {"42", "", "", "", true}},
      {"json user_name null", R"({"user_name":null,"online_ip":"10.2.3.4"})", kOffline},
      {"json user_name empty", R"({"user_name":"","online_ip":"10.2.3.4"})", kOffline},
      {"json without user_name", R"({"error":"not_online_error","online_ip":"10.2.3.4"})", kOffline},
      {"json that does not parse", R"({"user_name":"u1",)", kOffline},
      // Begins with "{": never read as JSONP or as fields, even when it
      // holds "(" or ",".
      {"broken json with a callback inside", R"({x cb({"user_name":"u1"}))", kOffline},
      {"jsonp with user_name",
       R"(jQuery1124({"user_name":"u2","online_ip":"10.0.0.9","sum_bytes":5,"sum_seconds":7}))",
       {"u2", "10.0.0.9", "5", "7", true}},
      {"jsonp with an error object",
       R"(jQuery1124({"error":"not_online_error","online_ip":"10.2.3.4","res":"not_online_error"}))", kOffline},
      {"jsonp with user_name empty", R"(cb({"user_name":"","online_ip":"10.2.3.4"}))", kOffline},
      {"jsonp around no object", R"(cb(["u1","10.2.3.4"]))", kOffline},
      {"jsonp that does not parse", R"(cb({"user_name":"u1")))", kOffline},
      {"jsonp from the first ( to the last )", R"~(cb({"user_name":"a(b)"}))~", {"a(b)", "", "", "", true}},
      {"first ( after the last )", R"(a)b({"user_name":"u1"})", kOffline},
      {"( without )", R"(cb({"user_name":"u1"})", kOffline},
      {"nine fields", "u3,x,y,1024,60,a,b,c,10.1.1.1", {"u3", "10.1.1.1", "1024", "60", true}},
      {"ten fields", "u3,x,y,1024,60,a,b,c,10.1.1.1,z", {"u3", "10.1.1.1", "1024", "60", true}},
      {"nine fields taken as they are", " u3 ,x,y, 1024,60 ,a,b,c, 10.1.1.1", {" u3 ", " 10.1.1.1", " 1024", "60 ", true}},
      {"nine empty fields", ",,,,,,,,", {"", "", "", "", true}},
      {"eight fields", "u3,x,y,1024,60,a,b,c", kOffline},
      {"a word", "not_online", kOffline},
      {"blank", "", kOffline},
  };
  for (const LoginCase& c : cases) EXPECT_EQ(read_campus_login(c.text), c.login) << c.name;
}

// Such an escape is valid JSON syntax but has no valid UTF-8 form. Rejecting the whole reply would
// lose a login over one bad character, so it is replaced and the other members keep their values.
TEST(CampusLogin, AnUnpairedEscapedSurrogateSpoilsOnlyItsOwnText) {
  const std::string replacement = "\uFFFD";
  const std::vector<LoginCase> cases{
      {"a lone high surrogate", R"({"user_name": "lab-user \ud800", "online_ip": "10.2.3.4", "sum_bytes": 5})",
       {"lab-user " + replacement, "10.2.3.4", "5", "", true}},
      {"a lone low surrogate", R"({"user_name": "\udc00u1", "online_ip": "10.2.3.4"})",
       {replacement + "u1", "10.2.3.4", "", "", true}},
      {"a high one before no low one", R"({"user_name": "u\ud83d\u0041", "sum_seconds": "\ud83d\ude00"})",
       {"u" + replacement + "A", "", "", "\U0001F600", true}},
      {"in a callback", R"(cb({"user_name": "u2", "online_ip": "\udfff"}))", {"u2", replacement, "", "", true}},
      {"in a member not shown", R"({"error": "\ud800", "user_name": "u3"})", {"u3", "", "", "", true}},
      // Inside a value shown as compact JSON, the U+FFFD is shown as text.
      {"inside an object", R"({"user_name": {"n": "\ud800"}})",
       {R"({"n":")" + replacement + R"("})", "", "", "", true}},
  };
  for (const LoginCase& c : cases) EXPECT_EQ(read_campus_login(c.text), c.login) << c.name;
}

TEST(CampusLogin, DeeplyNestedReplyIsNotRead) {
  // The 200 nested arrays are balanced and valid JSON, so it is the depth limit that rejects them
  // and not a syntax error.
  const std::string deep = R"({"user_name":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(read_campus_login(deep), kOffline);
  // The same text inside a callback must meet the same limit, since JSONP is another way into the
  // parser.
  EXPECT_EQ(read_campus_login("cb(" + deep + ")"), kOffline);
  // A value nested a little is shown as compact JSON.
  EXPECT_EQ(read_campus_login(R"({"user_name":{"b":[1, 2],"a":null}})"), (CampusLogin{R"({"a":null,"b":[1,2]})", "", "", "", true}));
}

// The trimmed text is kept whatever the status, so that an error page can still be shown, but
// login information is taken from a 200 reply alone.
TEST(CampusUserInfo, OnlyAStatus200ReplyIsReadAsLoginInformation) {
  const std::string logged_in = R"({"user_name":"u1","online_ip":"10.2.3.4"})";
  const CampusUserInfo ok = read_campus_user_info(HttpResponse{"  \r\n" + logged_in + "\n\t ", 12, 200});
  EXPECT_EQ(ok.text, logged_in);
  EXPECT_EQ(ok.login, (CampusLogin{"u1", "10.2.3.4", "", "", true}));

  // The body is one that logs in with status 200, so the status is the sole reason for the offline
  // result.
  for (std::uint16_t status : {0, 302, 404, 500}) {
    const CampusUserInfo error_page = read_campus_user_info(HttpResponse{logged_in, 12, status});
    EXPECT_EQ(error_page.text, logged_in) << status;
    EXPECT_EQ(error_page.login, kOffline) << status;
  }

  // No response and a body of nothing but whitespace both equal a default CampusUserInfo, even
  // though the second came with status 200.
  EXPECT_EQ(read_campus_user_info(std::nullopt), CampusUserInfo{});
  EXPECT_EQ(read_campus_user_info(HttpResponse{" \r\n\t", 3, 200}), CampusUserInfo{});
  const CampusUserInfo word = read_campus_user_info(HttpResponse{"not_online\n", 3, 200});
  EXPECT_EQ(word.text, "not_online");
  EXPECT_EQ(word.login, kOffline);
}

// The number 12345678901234567 is odd and above 2 to the power 53, so it would change if it passed
// through a double. Objects come out without spaces and with sorted keys: "b", "a" becomes "a",
// "b".
TEST(JsonValueDisplayText, EveryKindOfValue) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"null", ""},
      {"true", "true"},
      {"false", "false"},
      {"1.5", "1.5"},
      {"123", "123"},
      {"-7", "-7"},
      {"12345678901234567", "12345678901234567"},
      {R"("caf\u00e9 \"x\"")", "caf\u00e9 \"x\""},
      {R"({"b": 1, "a": [true, "x"]})", R"({"a":[true,"x"],"b":1})"},
      {"[ ]", "[]"},
  };
  for (const auto& [json, text] : cases) {
    const auto value = read_outside_json(json);
    // Stops the test on a parse failure, because the next line dereferences the optional.
    ASSERT_TRUE(value) << json;
    EXPECT_EQ(json_value_display_text(&*value), text) << json;
  }
  // A null pointer stands for a missing member and gives no text at all, unlike a JSON null, which
  // gives empty text.
  EXPECT_EQ(json_value_display_text(nullptr), std::nullopt);
}

TEST(ReadOutsideJson, DepthBound) {
  // Builds balanced arrays: nested(2) is "[[]]".
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(read_outside_json(nested(kMaxOutsideJsonDepth)));
  // The deepest container starts at depth 64; a value inside it lies deeper.
  EXPECT_TRUE(read_outside_json(nested(kMaxOutsideJsonDepth + 1)));
  // The same number of arrays as just accepted, with a 1 in the innermost: the value lies one
  // level deeper and crosses the limit.
  EXPECT_FALSE(read_outside_json(std::string(kMaxOutsideJsonDepth + 1, '[') + "1" +
                                 std::string(kMaxOutsideJsonDepth + 1, ']')));
  EXPECT_FALSE(read_outside_json(nested(kMaxOutsideJsonDepth + 2)));
  // Brackets inside strings are text, however many.
  EXPECT_TRUE(read_outside_json("{\"user_name\": \"" + std::string(100000, '[') + "\"}"));
  // Never closed, so it is invalid at any limit; the size also shows that very deep input ends in
  // a plain failure.
  EXPECT_FALSE(read_outside_json(std::string(100000, '[')));
  EXPECT_FALSE(read_outside_json("{\"a\":1} trailing"));
  EXPECT_FALSE(read_outside_json(""));
}

}  // namespace
}  // namespace qv
