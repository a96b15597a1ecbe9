/*
 * Feeds hand-built probe results to the code that turns them into CampusFacts and checks the
 * outcome without any network access. The first three tests call the converters one at a time:
 * apply_api_result, apply_portal_page and the two resolver-answer helpers. The fixture tests then
 * fill a CampusObservations and pass it through campus_facts_from, which must bring the same rules
 * together in one result keyed by host. A thread running through the cases is that a reply with
 * status 0 counts as no reply, and that a failed measurement reads -1 instead of the time spent
 * waiting.
 */
#include "facts/campus_probes.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "probe/probe_targets.h"

namespace qv {
namespace {

// Sets just the name and the interface type; the type is what varies with the expected kind in the
// tests below, and the name shows up in route expectations.
Adapter adapter_of_type(std::string name, std::uint32_t if_type) {
  Adapter adapter;
  adapter.friendly_name = std::move(name);
  adapter.if_type = if_type;
  return adapter;
}

// (ok, reachable, status, title, http elapsed, elapsed, fallback connect)
// of the API fields.
using ApiFields = std::tuple<bool, bool, std::uint16_t, std::string, std::int64_t, std::int64_t, bool>;

// Packs the API fields into one tuple so that a single comparison covers them and a failure prints
// them together. The order must match ApiFields: the two elapsed times have the same type, so
// swapping them would still compile and quietly check the wrong field.
ApiFields api_fields(const CampusFacts& c) {
  return {c.api_ok,   c.api_reachable,       c.api_status,         c.api_title, c.api_http_elapsed_ms,
          c.api_elapsed_ms, c.api_fallback_connect};
}

// An HTTP result decides when there is one; the TCP connect is consulted only without it. The last
// expected member tells the two apart: it is true just when a fallback connect gave a result,
// whether accepted or refused.
TEST(CampusApiResult, HttpReplyElseTheFallbackConnect) {
  // Leaves the TCP members at their defaults, as after a request that needed no fallback.
  // HttpResponse takes body, elapsed milliseconds and status in that order, which differs from
  // this lambda's parameters.
  auto with_http = [](std::uint16_t status, std::uint64_t ms, std::string body) {
    CampusProbeResult r;
    r.http = HttpResponse{std::move(body), ms, status};
    return r;
  };
  // The optional has three meanings here: true for accepted, false for refused, and empty for a
  // connect that gave no result.
  auto with_connect = [](std::optional<bool> connected, std::int64_t ms) {
    CampusProbeResult r;
    r.tcp_connected = connected;
    r.tcp_elapsed_ms = ms;
    return r;
  };
  // Any real status makes the host ok, so 404 passes with its trimmed title and 12 ms in both
  // times. With status 0 the measured 6028 ms is dropped: the HTTP time stays 0 and the overall
  // time becomes -1. An accepted connect fills just the overall time, 9 ms. With neither result,
  // the 55 ms is ignored and the overall time stays at 0, not -1, because nothing was measured.
  const std::vector<std::tuple<std::string, CampusProbeResult, ApiFields>> cases{
      {"HTTP 200", with_http(200, 35, "<title>Kep API</title>"), {true, true, 200, "Kep API", 35, 35, false}},
      {"HTTP 404 is an answer",
       with_http(404, 12, "<TITLE> Not found </TITLE>"),
       {true, true, 404, "Not found", 12, 12, false}},
      // A reply without a status line is no answer: the host that accepts and
      // stays silent until the time limit, one that closes at once, one that
      // sends anything but HTTP, a redirect loop cut by the limit. The HTTP
      // request was accepted, so no fallback connect was made.
      {"silent until the limit", with_http(0, 6028, ""), {false, false, 0, "", 0, -1, false}},
      {"closed without a reply", with_http(0, 2, ""), {false, false, 0, "", 0, -1, false}},
      {"no status line, a titled body", with_http(0, 7, "<title>not HTTP</title>"), {false, false, 0, "", 0, -1, false}},
      {"no HTTP, connect accepted", with_connect(true, 9), {true, true, 0, "", 0, 9, true}},
      {"no HTTP, connect refused", with_connect(false, -1), {false, false, 0, "", 0, -1, true}},
      {"no HTTP, no connect result", with_connect(std::nullopt, 55), {false, false, 0, "", 0, 0, false}},
  };
  for (const auto& [name, result, expected] : cases) {
    // A fresh object for each case, since apply_api_result writes into the one it is given and
    // values left from an earlier case could hide a field that was not set.
    CampusFacts campus;
    apply_api_result(result, campus);
    EXPECT_EQ(api_fields(campus), expected) << name;
  }
}

// Unlike the API host, where 404 still counts as ok, the portal is not ok on a 504, though its
// time and title are recorded.
TEST(CampusPortalPage, StatusTitleAndTime) {
  CampusFacts ok;
  apply_portal_page(HttpResponse{"<html><title>Kep Login</title></html>", 41, 200}, ok);
  // The tuples hold different types, such as std::string against a string literal; tuple equality
  // compares them member by member, so no conversion is needed.
  EXPECT_EQ(std::tie(ok.portal_ok, ok.portal_elapsed_ms, ok.portal_title), std::make_tuple(true, 41, "Kep Login"));

  CampusFacts error_page;  // the title of an error page is still read
  apply_portal_page(HttpResponse{"<title>Gateway Timeout</title>", 5, 504}, error_page);
  EXPECT_EQ(std::tie(error_page.portal_ok, error_page.portal_elapsed_ms, error_page.portal_title),
            std::make_tuple(false, 5, "Gateway Timeout"));

  // Without a response the time must read -1, which keeps "no answer" distinct from an answer that
  // took 0 ms.
  CampusFacts none;
  apply_portal_page(std::nullopt, none);
  EXPECT_EQ(std::tie(none.portal_ok, none.portal_elapsed_ms, none.portal_title), std::make_tuple(false, -1, ""));

  // A reply without a status line is no answer, whatever it carried.
  for (const HttpResponse& headless : {HttpResponse{"", 8038, 0}, HttpResponse{"<title>Kep Login</title>", 3, 0}}) {
    // The second reply carries a good title and took 3 ms, yet both are discarded because its
    // status is 0. The elapsed time in the failure message tells which of the two replies failed.
    CampusFacts silent;
    apply_portal_page(headless, silent);
    EXPECT_EQ(std::tie(silent.portal_ok, silent.portal_elapsed_ms, silent.portal_title), std::make_tuple(false, -1, ""))
        << headless.elapsed_ms;
  }
}

TEST(CampusResolverAnswer, RouteTargetAndKind) {
  EXPECT_EQ(resolver_answer_route_target(std::nullopt), std::nullopt);
  EXPECT_EQ(resolver_answer_route_target(DnsProbeResult{"", -1, false}), std::nullopt);
  EXPECT_EQ(resolver_answer_route_target(DnsProbeResult{"198.18.0.7", 3, true}), parse_ip_literal("198.18.0.7"));
  EXPECT_EQ(resolver_answer_route_target(DnsProbeResult{"not an address", 3, true}), parse_ip_literal("0.0.0.0"));

  EXPECT_EQ(resolver_answer_kind(adapter_of_type("Meta", 131)), "proxy");
  EXPECT_EQ(resolver_answer_kind(adapter_of_type("PPP", 23)), "proxy");
  EXPECT_EQ(resolver_answer_kind(adapter_of_type("Ethernet", 6)), "direct");
  EXPECT_EQ(resolver_answer_kind(adapter_of_type("Wi-Fi", 71)), "direct");
  EXPECT_EQ(resolver_answer_kind(std::nullopt), "");
}

// The four host strings are the keys under which campus_facts_from files its results. GoogleTest
// builds a new fixture object for each test, so observed starts from its defaults every time and a
// test sets just what it needs.
struct CampusFactsFromTest : ::testing::Test {
  const std::string portal{probe_targets::kCampusPortal};
  const std::string api{probe_targets::kCampusApi};
  const std::string resolver1{probe_targets::kCampusResolver1};
  const std::string resolver2{probe_targets::kCampusResolver2};
  CampusObservations observed;

  // Uses the enumerator's value as the array index, so the values of CampusProbeKind have to stay
  // within the bounds of probes. It returns a reference, so assignments through it change
  // observed.
  CampusProbeResult& probe(CampusProbeKind kind) { return observed.probes[static_cast<std::size_t>(kind)]; }
};

TEST_F(CampusFactsFromTest, OnCampusBehindATunnel) {
  // This list and the next are positional: portal, API host, first resolver, second resolver, as
  // the expected maps below show.
  observed.reachable = {true, false, true, true};
  observed.route_adapters = {std::string("Meta"), std::string("Meta"), std::string("Ethernet"), std::nullopt};
  probe(CampusProbeKind::PortalPage).http = HttpResponse{"<title>Kep</title>", 20, 200};
  probe(CampusProbeKind::UserInfo).http =
      HttpResponse{R"(jsonp({"user_name":"u1","online_ip":"10.2.3.4","sum_bytes":123,"sum_seconds":60}))", 9, 200};
  probe(CampusProbeKind::FirstResolver).dns = DnsProbeResult{"198.18.0.7", 4, true};
  probe(CampusProbeKind::SecondResolver).dns = DnsProbeResult{"220.181.38.150", 6, true};
  // The API host was marked unreachable above, yet its fallback connect succeeds. The two come
  // from separate observations, so the reachable map keeps false while api_reachable becomes true.
  probe(CampusProbeKind::ApiHost).tcp_connected = true;
  probe(CampusProbeKind::ApiHost).tcp_elapsed_ms = 3;
  observed.answer_adapters = {adapter_of_type("Meta", 131), adapter_of_type("Ethernet", 6)};

  const CampusFacts campus = campus_facts_from(observed);
  EXPECT_EQ(campus.reachable, (std::unordered_map<std::string, bool>{
                                  {portal, true}, {api, false}, {resolver1, true}, {resolver2, true}}));
  // The second resolver had no route adapter, so its key must be absent, not present with an empty
  // name.
  EXPECT_EQ(campus.route_adapters, (std::unordered_map<std::string, std::string>{
                                       {portal, "Meta"}, {api, "Meta"}, {resolver1, "Ethernet"}}));
  EXPECT_EQ(campus.portal_title, "Kep");
  EXPECT_TRUE(campus.portal_ok);
  EXPECT_EQ(campus.portal_elapsed_ms, 20);
  // The JSON numbers 123 and 60 arrive as text, since the login fields hold what is to be
  // displayed.
  EXPECT_EQ(std::tie(campus.online, campus.user_name, campus.online_ip, campus.sum_bytes, campus.sum_seconds),
            std::make_tuple(true, "u1", "10.2.3.4", "123", "60"));
  EXPECT_EQ(campus.dns, (std::unordered_map<std::string, CampusDnsAnswer>{
                            {resolver1, {"198.18.0.7", "proxy", true}}, {resolver2, {"220.181.38.150", "direct", true}}}));
  EXPECT_EQ(api_fields(campus), (ApiFields{true, true, 0, "", 0, 3, true}));
}

TEST_F(CampusFactsFromTest, OffCampusEveryProbeFailsQuietly) {
  observed.route_adapters = {std::string("Ethernet"), std::string("Ethernet"), std::string("Ethernet"),
                             std::string("Ethernet")};
  // A default DnsProbeResult is a query that was made and failed; it must read the same as a probe
  // with no DNS result, which a later test covers.
  probe(CampusProbeKind::FirstResolver).dns = DnsProbeResult{};
  probe(CampusProbeKind::SecondResolver).dns = DnsProbeResult{};
  probe(CampusProbeKind::ApiHost).tcp_connected = false;
  probe(CampusProbeKind::ApiHost).tcp_elapsed_ms = -1;

  const CampusFacts campus = campus_facts_from(observed);
  for (const std::string& host : {portal, api, resolver1, resolver2}) {
    // Reading with at() throws when a key is missing, so this also proves that a host that did not
    // answer is still listed with false.
    EXPECT_FALSE(campus.reachable.at(host)) << host;
    EXPECT_EQ(campus.route_adapters.at(host), "Ethernet") << host;
  }
  EXPECT_FALSE(campus.portal_ok);
  EXPECT_EQ(campus.portal_elapsed_ms, -1);
  EXPECT_EQ(campus.portal_title, "");
  EXPECT_FALSE(campus.online);
  EXPECT_EQ(campus.user_info_text, "");
  EXPECT_EQ(campus.dns.at(resolver1), (CampusDnsAnswer{"", "", false}));
  EXPECT_EQ(campus.dns.at(resolver2), (CampusDnsAnswer{"", "", false}));
  // The refused connect still counts as a fallback that was made, hence the final true.
  EXPECT_EQ(api_fields(campus), (ApiFields{false, false, 0, "", 0, -1, true}));
}

TEST_F(CampusFactsFromTest, HostsThatAcceptAndNeverAnswer) {
  // What http_get gives when the connection is accepted and nothing comes
  // back before the time limit: no head, status 0, the whole limit spent.
  probe(CampusProbeKind::PortalPage).http = HttpResponse{"", 8038, 0};
  probe(CampusProbeKind::UserInfo).http = HttpResponse{"", 6012, 0};
  probe(CampusProbeKind::ApiHost).http = HttpResponse{"", 6028, 0};

  const CampusFacts campus = campus_facts_from(observed);
  EXPECT_EQ(std::tie(campus.portal_ok, campus.portal_elapsed_ms, campus.portal_title), std::make_tuple(false, -1, ""));
  EXPECT_EQ(std::tie(campus.online, campus.user_info_text), std::make_tuple(false, ""));
  EXPECT_EQ(api_fields(campus), (ApiFields{false, false, 0, "", 0, -1, false}));

  // Bytes without a status line are no user-information reply either.
  probe(CampusProbeKind::UserInfo).http = HttpResponse{R"({"user_name":"u1"})", 4, 0};
  // The other two probes keep their silent replies; just the user information changed. Its body
  // would read as a login with status 200, so the missing status alone must reject it.
  const CampusFacts headless = campus_facts_from(observed);
  EXPECT_EQ(std::tie(headless.online, headless.user_info_text), std::make_tuple(false, ""));
}

TEST_F(CampusFactsFromTest, AnswerWithoutARouteHasNoKind) {
  // No answer adapter is set, so the kind stays empty, but the answer itself is still recorded as
  // successful.
  probe(CampusProbeKind::FirstResolver).dns = DnsProbeResult{"198.18.0.7", 4, true};
  const CampusFacts campus = campus_facts_from(observed);
  EXPECT_EQ(campus.dns.at(resolver1), (CampusDnsAnswer{"198.18.0.7", "", true}));
  // A probe that gave no DNS result at all reads as a failed query.
  EXPECT_EQ(campus.dns.at(resolver2), (CampusDnsAnswer{"", "", false}));
}

}  // namespace
}  // namespace qv
