// Proxy references in policy texts: parsing, locality and the listener that
// serves an endpoint.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "facts/proxy_references.h"

namespace qv {

void PrintTo(const ProxyEndpoint& e, std::ostream* os) {
  *os << "{" << e.source << " | " << e.scheme << " | " << e.host << " | " << e.endpoint << " | " << e.port << "}";
}

void PrintTo(const TcpSocketEntry& s, std::ostream* os) {
  *os << "{" << s.local_address << ":" << s.local_port << " pid " << s.pid << "}";
}

namespace {

ProxyEndpoint ep(std::string source, std::string scheme, std::string host, std::string endpoint, std::uint16_t port) {
  return ProxyEndpoint{std::move(source), std::move(scheme), std::move(host), std::move(endpoint), port};
}

struct ParseCase {
  const char* name;
  const char* text;
  std::vector<ProxyEndpoint> expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseProxyEndpoints : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseProxyEndpoints, GivesExactlyTheseEndpoints) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(parse_proxy_endpoints(c.text, "WinINET"), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParseProxyEndpoints,
    ::testing::Values(
        ParseCase{"Empty", "", {}},
        ParseCase{"NothingThatNamesAPort", "Direct access (no proxy server).", {}},
        ParseCase{"BareHostAndPortHasNoScheme",
                  "127.0.0.1:7890",
                  {ep("WinINET", "", "127.0.0.1", "127.0.0.1:7890", 7890)}},
        ParseCase{"WinInetPerSchemeList",
                  "http=127.0.0.1:7890;https=127.0.0.1:7890",
                  {ep("WinINET", "http", "127.0.0.1", "127.0.0.1:7890", 7890),
                   ep("WinINET", "https", "127.0.0.1", "127.0.0.1:7890", 7890)}},
        ParseCase{"SameSchemeTwiceIsOneEndpoint",
                  "http=127.0.0.1:7890;http=127.0.0.1:7890",
                  {ep("WinINET", "http", "127.0.0.1", "127.0.0.1:7890", 7890)}},
        ParseCase{"SchemesDifferingInCaseAreTwoEndpoints",
                  "HTTP=127.0.0.1:7890;http=127.0.0.1:7890",
                  {ep("WinINET", "HTTP", "127.0.0.1", "127.0.0.1:7890", 7890),
                   ep("WinINET", "http", "127.0.0.1", "127.0.0.1:7890", 7890)}},
        ParseCase{"SchemeKeepsItsCase",
                  "HTTPS=192.168.1.2:3128",
                  {ep("WinINET", "HTTPS", "192.168.1.2", "192.168.1.2:3128", 3128)}},
        ParseCase{"BlanksAroundTheEqualsSign",
                  "socks = 10.0.0.5:1080",
                  {ep("WinINET", "socks", "10.0.0.5", "10.0.0.5:1080", 1080)}},
        ParseCase{"OrderOfTheTextIsKept",
                  "socks=proxy.lan:1080;ftp=a.lan:21;all=b.lan:8080",
                  {ep("WinINET", "socks", "proxy.lan", "proxy.lan:1080", 1080),
                   ep("WinINET", "ftp", "a.lan", "a.lan:21", 21),
                   ep("WinINET", "all", "b.lan", "b.lan:8080", 8080)}},
        ParseCase{"UriSchemes",
                  "socks5://localhost:7891 socks4a://h.lan:1081 https://proxy.example:443",
                  {ep("WinINET", "socks5", "localhost", "localhost:7891", 7891),
                   ep("WinINET", "socks4a", "h.lan", "h.lan:1081", 1081),
                   ep("WinINET", "https", "proxy.example", "proxy.example:443", 443)}},
        ParseCase{"BracketedIpv6LosesItsBrackets",
                  "[::1]:7890",
                  {ep("WinINET", "", "::1", "[::1]:7890", 7890)}},
        ParseCase{"BracketedIpv6WithSchemeAndZone",
                  "socks5://[FE80::1%12]:1080;https=[2001:db8::2]:8443",
                  {ep("WinINET", "socks5", "FE80::1%12", "[FE80::1%12]:1080", 1080),
                   ep("WinINET", "https", "2001:db8::2", "[2001:db8::2]:8443", 8443)}},
        ParseCase{"PortZeroIsNoEndpoint", "127.0.0.1:0", {}},
        ParseCase{"PortAbove65535IsNoEndpoint", "127.0.0.1:70000;http=proxy.lan:65536", {}},
        ParseCase{"SixDigitPortIsNoEndpoint", "127.0.0.1:123456", {}},
        ParseCase{"PortRangeEnds",
                  "a.lan:1;b.lan:65535;c.lan:00080",
                  {ep("WinINET", "", "a.lan", "a.lan:1", 1), ep("WinINET", "", "b.lan", "b.lan:65535", 65535),
                   ep("WinINET", "", "c.lan", "c.lan:80", 80)}},
        ParseCase{"BadPortsBesideGoodOnes",
                  "http=127.0.0.1:0;https=127.0.0.1:123456;socks=127.0.0.1:7891",
                  {ep("WinINET", "socks", "127.0.0.1", "127.0.0.1:7891", 7891)}},
        ParseCase{"NetshWinHttpText",
                  "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Proxy Server(s) :  10.0.0.1:8080\r\n"
                  "    Bypass List     :  <local>\r\n",
                  {ep("WinINET", "", "10.0.0.1", "10.0.0.1:8080", 8080)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever form the user information takes, the user name and password
// never become a host, an endpoint or a port.
INSTANTIATE_TEST_SUITE_P(
    Credentials, ParseProxyEndpoints,
    ::testing::Values(
        ParseCase{"Socks5Uri",
                  "socks5://user:secret@127.0.0.1:1080",
                  {ep("WinINET", "socks5", "127.0.0.1", "127.0.0.1:1080", 1080)}},
        ParseCase{"NumericPasswordInHttpUri",
                  "http://user:4321@127.0.0.1:8080",
                  {ep("WinINET", "http", "127.0.0.1", "127.0.0.1:8080", 8080)}},
        ParseCase{"UpperCaseUri",
                  "HTTP://USER:4321@proxy.lan:8080",
                  {ep("WinINET", "HTTP", "proxy.lan", "proxy.lan:8080", 8080)}},
        ParseCase{"UserWithoutPassword",
                  "socks5://alice@127.0.0.1:1080",
                  {ep("WinINET", "socks5", "127.0.0.1", "127.0.0.1:1080", 1080)}},
        ParseCase{"Socks5hUriOfAnyScheme",
                  "socks5h://user:4321@127.0.0.1:1080",
                  {ep("WinINET", "", "127.0.0.1", "127.0.0.1:1080", 1080)}},
        ParseCase{"UnknownSchemeUri",
                  "gopher+x://user:4321@10.1.1.1:70",
                  {ep("WinINET", "", "10.1.1.1", "10.1.1.1:70", 70)}},
        ParseCase{"ValueWithoutScheme",
                  "user:4321@10.0.0.2:3128",
                  {ep("WinINET", "", "10.0.0.2", "10.0.0.2:3128", 3128)}},
        ParseCase{"PerSchemeEntries",
                  "http=user:4321@10.0.0.2:3128;https = user:4321@10.0.0.2:3129",
                  {ep("WinINET", "http", "10.0.0.2", "10.0.0.2:3128", 3128),
                   ep("WinINET", "https", "10.0.0.2", "10.0.0.2:3129", 3129)}},
        ParseCase{"PerSchemeEntryWithUri",  // the "http://" next to the host names the scheme
                  "https=http://user:4321@10.0.0.2:3128",
                  {ep("WinINET", "http", "10.0.0.2", "10.0.0.2:3128", 3128)}},
        ParseCase{"PasswordHoldingAnAtSign",
                  "http://user:12@34:99@10.0.0.3:80 u:5@6:7@10.0.0.4:81",
                  {ep("WinINET", "http", "10.0.0.3", "10.0.0.3:80", 80),
                   ep("WinINET", "", "10.0.0.4", "10.0.0.4:81", 81)}},
        // A ";" separates list entries only where a "scheme=" entry follows;
        // elsewhere it belongs to the user information.
        ParseCase{"PasswordHoldingASemicolonInAUri",
                  "http://bob:2024;x@127.0.0.1:8080",
                  {ep("WinINET", "http", "127.0.0.1", "127.0.0.1:8080", 8080)}},
        ParseCase{"PasswordHoldingASemicolonInAPerSchemeEntry",
                  "http=bob:2024;7@10.0.0.2:3128;https=bob:2024;7@10.0.0.2:3129",
                  {ep("WinINET", "http", "10.0.0.2", "10.0.0.2:3128", 3128),
                   ep("WinINET", "https", "10.0.0.2", "10.0.0.2:3129", 3129)}},
        ParseCase{"PasswordHoldingAnEqualsSign",
                  "user:12=3@10.0.0.5:80",
                  {ep("WinINET", "", "10.0.0.5", "10.0.0.5:80", 80)}},
        ParseCase{"BracketedIpv6Host",
                  "socks5://u:1@[::1]:1080 u:2@[::1]:1081",
                  {ep("WinINET", "socks5", "::1", "[::1]:1080", 1080), ep("WinINET", "", "::1", "[::1]:1081", 1081)}},
        ParseCase{"ValueAfterABlankInNetshText",
                  "    Proxy Server(s) :  user:4321@10.0.0.1:8080\r\n    Bypass List     :  (none)\r\n",
                  {ep("WinINET", "", "10.0.0.1", "10.0.0.1:8080", 8080)}},
        ParseCase{"EveryEntryOfAList",
                  "http://a:1@h1.lan:81;https://b:2@h2.lan:82;socks=c:3@h3.lan:83",
                  {ep("WinINET", "http", "h1.lan", "h1.lan:81", 81), ep("WinINET", "https", "h2.lan", "h2.lan:82", 82),
                   ep("WinINET", "socks", "h3.lan", "h3.lan:83", 83)}}),
    [](const auto& info) { return std::string(info.param.name); });

// After "scheme://" or "scheme=" the user information runs to the last "@"
// of its entry, whatever it holds; in a bare entry it ends at the next ";"
// or blank, which separate the entries of a list.
INSTANTIATE_TEST_SUITE_P(
    UserInformationToTheLastAt, ParseProxyEndpoints,
    ::testing::Values(
        ParseCase{"SlashAfterAUriScheme",
                  "socks5://u:12/x@127.0.0.1:1080",
                  {ep("WinINET", "socks5", "127.0.0.1", "127.0.0.1:1080", 1080)}},
        ParseCase{"BlankAfterAUriScheme",
                  "http://user:12 34@127.0.0.1:1080",
                  {ep("WinINET", "http", "127.0.0.1", "127.0.0.1:1080", 1080)}},
        ParseCase{"HashAndSlashInAPerSchemeEntry",
                  "http=alice:8080#x/y@127.0.0.1:3128",
                  {ep("WinINET", "http", "127.0.0.1", "127.0.0.1:3128", 3128)}},
        ParseCase{"SlashInABareEntry",
                  "u:12/x@10.0.0.9:80",
                  {ep("WinINET", "", "10.0.0.9", "10.0.0.9:80", 80)}},
        ParseCase{"SemicolonEndsABareEntry",
                  "10.0.0.1:8080;u@10.0.0.2:3128",
                  {ep("WinINET", "", "10.0.0.1", "10.0.0.1:8080", 8080),
                   ep("WinINET", "", "10.0.0.2", "10.0.0.2:3128", 3128)}},
        // The same shape as the entry above: a ";" in a bare entry is the
        // list's separator, so "bob:2024" is an entry of its own.
        ParseCase{"SemicolonEndsABareEntryWhateverPrecedesIt",
                  "bob:2024;x@10.0.0.2:3128",
                  {ep("WinINET", "", "bob", "bob:2024", 2024), ep("WinINET", "", "10.0.0.2", "10.0.0.2:3128", 3128)}},
        ParseCase{"BlankEndsABareEntry",
                  "10.0.0.1:8080 u:1@10.0.0.2:3128",
                  {ep("WinINET", "", "10.0.0.1", "10.0.0.1:8080", 8080),
                   ep("WinINET", "", "10.0.0.2", "10.0.0.2:3128", 3128)}},
        // The search for the "@" stops at the next entry that names a scheme.
        ParseCase{"NextSchemeEntryEndsTheSearch",
                  "http://10.0.0.1:8080 socks=u:1@10.0.0.2:1080;https://10.0.0.3:443 ftp://v@10.0.0.4:21",
                  {ep("WinINET", "http", "10.0.0.1", "10.0.0.1:8080", 8080),
                   ep("WinINET", "socks", "10.0.0.2", "10.0.0.2:1080", 1080),
                   ep("WinINET", "https", "10.0.0.3", "10.0.0.3:443", 443),
                   ep("WinINET", "ftp", "10.0.0.4", "10.0.0.4:21", 21)}},
        ParseCase{"BlanksAndSemicolonsInOneUserInformation",
                  "http://a:1 b;c d@h.lan:3 socks5://h2.lan:4",
                  {ep("WinINET", "http", "h.lan", "h.lan:3", 3), ep("WinINET", "socks5", "h2.lan", "h2.lan:4", 4)}},
        ParseCase{"UserInformationWithoutAHost", "http://u:1@ socks=v:2@", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// User information never runs across a line end: an "@" on another line of
// netsh's text (a bypass entry such as "ops@intranet") erases no endpoint,
// while a password on the endpoint's own line still goes.
INSTANTIATE_TEST_SUITE_P(
    UserInformationStaysOnItsLine, ParseProxyEndpoints,
    ::testing::Values(
        ParseCase{"UriBeforeABypassLineWithAnAt",
                  "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Proxy Server(s) :  http://10.0.0.1:8080\r\n"
                  "    Bypass List     :  ops@intranet\r\n",
                  {ep("WinINET", "http", "10.0.0.1", "10.0.0.1:8080", 8080)}},
        ParseCase{"PerSchemeListBeforeABypassLineWithAnAt",
                  "    Proxy Server(s) :  http=10.0.0.1:8080;https=10.0.0.1:8443\r\n"
                  "    Bypass List     :  ops@intranet;<local>\r\n",
                  {ep("WinINET", "http", "10.0.0.1", "10.0.0.1:8080", 8080),
                   ep("WinINET", "https", "10.0.0.1", "10.0.0.1:8443", 8443)}},
        ParseCase{"LoneLineFeedAndLoneCarriageReturnEndALineToo",
                  "socks5://10.0.0.1:1080\nops@a\rhttp=10.0.0.2:3128\rops@b",
                  {ep("WinINET", "socks5", "10.0.0.1", "10.0.0.1:1080", 1080),
                   ep("WinINET", "http", "10.0.0.2", "10.0.0.2:3128", 3128)}},
        ParseCase{"PasswordOnTheEndpointsOwnLineBesideABypassLine",
                  "    Proxy Server(s) :  http=ops:Pw 1@10.0.0.1:8080;https=ops:Pw@10.0.0.1:8443\r\n"
                  "    Bypass List     :  ops@intranet\r\n",
                  {ep("WinINET", "http", "10.0.0.1", "10.0.0.1:8080", 8080),
                   ep("WinINET", "https", "10.0.0.1", "10.0.0.1:8443", 8443)}},
        // An endpoint on the bypass line itself is read as any other.
        ParseCase{"EndpointAfterTheAtOnTheNextLine",
                  "http://10.0.0.1:8080\r\nops@10.0.0.9:81",
                  {ep("WinINET", "http", "10.0.0.1", "10.0.0.1:8080", 8080),
                   ep("WinINET", "", "10.0.0.9", "10.0.0.9:81", 81)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Long texts: nothing found before or after a long stretch is lost, and a
// list of many endpoints keeps every one.
TEST(ParseProxyEndpointsLongTexts, EndpointsAroundALongStretchAreKept) {
  const std::vector<ProxyEndpoint> both{ep("WinHTTP", "", "10.0.0.1", "10.0.0.1:8080", 8080),
                                        ep("WinHTTP", "", "10.0.0.2", "10.0.0.2:3128", 3128)};
  const std::string stretches[] = {
      std::string(200000, 'a'),  // one long name
      [] {                       // many one-letter entries
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "a;";
        return s;
      }(),
      std::string(200000, '@'),        // one bare entry of user information
      "[" + std::string(200000, '0'),  // a bracket that never closes
      std::string(200000, ' '),
  };
  for (const std::string& stretch : stretches) {
    const std::string text = "10.0.0.1:8080;" + stretch + ";10.0.0.2:3128";
    EXPECT_EQ(parse_proxy_endpoints(text, "WinHTTP"), both) << text.substr(14, 20);
  }
}

TEST(ParseProxyEndpointsLongTexts, LongUserInformationIsDroppedAsAWhole) {
  const std::string text =
      "http://" + std::string(100000, 'u') + ":" + std::string(100000, '1') + " x;y/z@10.0.0.2:3128";
  const std::vector<ProxyEndpoint> expected{ep("ENV:HTTP_PROXY", "http", "10.0.0.2", "10.0.0.2:3128", 3128)};
  EXPECT_EQ(parse_proxy_endpoints(text, "ENV:HTTP_PROXY"), expected);
}

TEST(ParseProxyEndpointsLongTexts, EveryEndpointOfALongListInTheOrderOfTheText) {
  std::string text;
  std::vector<ProxyEndpoint> expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string host = "h" + std::to_string(i) + ".lan";
    const auto port = static_cast<std::uint16_t>(1 + i % 1000);
    text += host + ":" + std::to_string(port) + ";";
    expected.push_back(ep("WinINET", "", host, host + ":" + std::to_string(port), port));
  }
  text += text;  // every repeat is dropped
  EXPECT_EQ(parse_proxy_endpoints(text, "WinINET"), expected);
}

TEST(ParseProxyEndpointsSource, TheCallersLabelIsKeptOnEveryEndpoint) {
  const auto endpoints = parse_proxy_endpoints("http://127.0.0.1:7890 socks5://127.0.0.1:7891", "ENV:ALL_PROXY");
  ASSERT_EQ(endpoints.size(), 2u);
  for (const auto& e : endpoints) EXPECT_EQ(e.source, "ENV:ALL_PROXY");
}

TEST(ParseProxyEndpointsSource, ParsingTheSameTextTwiceGivesTheSameList) {
  // The compiled patterns are kept between calls.
  const char* text = "http=u:p@127.0.0.1:7890;https=[::1]:7891";
  EXPECT_EQ(parse_proxy_endpoints(text, "WinHTTP"), parse_proxy_endpoints(text, "WinHTTP"));
}

// The policy text as shown: every user information the parser drops reads
// "***", the "@" and everything else stay where they were.
TEST(MaskProxyUserInfo, EveryUserInformationReadsStarsAndNothingElseChanges) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"127.0.0.1:7890", "127.0.0.1:7890"},
      {"http=127.0.0.1:7890;https=127.0.0.1:7890", "http=127.0.0.1:7890;https=127.0.0.1:7890"},
      {"ops:Pw@10.0.0.1:8080", "***@10.0.0.1:8080"},
      {"http=ops:Pw@10.0.0.1:8080;https=10.0.0.1:8443", "http=***@10.0.0.1:8080;https=10.0.0.1:8443"},
      {"https = user:4321@10.0.0.2:3129", "https = ***@10.0.0.2:3129"},
      {"socks5://u:p@127.0.0.1:1080", "socks5://***@127.0.0.1:1080"},
      {"https=http://user:4321@10.0.0.2:3128", "https=http://***@10.0.0.2:3128"},
      {"socks5h://alice@[::1]:1080", "socks5h://***@[::1]:1080"},
      // A password holding "@", "/", "#", ";" or blanks goes as a whole.
      {"http://user:12@34:99@10.0.0.3:80 u:5@6:7@10.0.0.4:81", "http://***@10.0.0.3:80 ***@10.0.0.4:81"},
      {"http=alice:8080#x/y@127.0.0.1:3128", "http=***@127.0.0.1:3128"},
      {"http://a:1 b;c d@h.lan:3 socks5://h2.lan:4", "http://***@h.lan:3 socks5://h2.lan:4"},
      {"http=bob:2024;7@10.0.0.2:3128;https=bob:2024;7@10.0.0.2:3129",
       "http=***@10.0.0.2:3128;https=***@10.0.0.2:3129"},
      // Nothing to hide.
      {"http://@10.0.0.1:8080", "http://@10.0.0.1:8080"},
      // netsh's text: its lines and their ends stay; the proxy line's
      // password goes, and so does the part before an "@" of a bypass entry.
      {"\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Proxy Server(s) :  http=ops:WinHttpPw@10.0.0.1:8080;"
       "https=10.0.0.1:8443\r\n    Bypass List     :  ops@intranet;<local>\r\n\r\n",
       "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Proxy Server(s) :  http=***@10.0.0.1:8080;"
       "https=10.0.0.1:8443\r\n    Bypass List     :  ***@intranet;<local>\r\n\r\n"},
      {"\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Direct access (no proxy server).\r\n\r\n",
       "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Direct access (no proxy server).\r\n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mask_proxy_user_info(c.text), c.shown) << c.text;
    // What the parser reads in the shown text is what it reads in the
    // stored one, the masked user information dropped the same way.
    EXPECT_EQ(parse_proxy_endpoints(c.shown, "WinINET"), parse_proxy_endpoints(c.text, "WinINET")) << c.text;
  }
}

TEST(MaskProxyUserInfo, ALongPasswordGoesAsAWhole) {
  const std::string password = std::string(100000, 'p') + " ;/#" + std::string(100000, '@');
  EXPECT_EQ(mask_proxy_user_info("http://u:" + password + "@10.0.0.2:3128;https=10.0.0.3:443"),
            "http://***@10.0.0.2:3128;https=10.0.0.3:443");
}

// A machine "LAB-PC" with a LAN address and an IPv6 address on its adapters.
Facts lab_facts() {
  Facts facts;
  facts.host_name = "LAB-PC";
  facts.local_addresses_raw = {"localhost", "lab-pc"};
  facts.local_addresses_normalized = {"192.168.1.10", "2001:db8::10", "fe80::10"};
  return facts;
}

TEST(IsLocalAddress, NamesAndAddressesOfThisMachine) {
  const Facts facts = lab_facts();
  struct Case {
    const char* host;
    bool local;
  } cases[] = {
      {"", false},
      {"localhost", true},
      {"LocalHost", true},  // not a loopback host, but one of this machine's names
      {"127.0.0.1", true},
      {"127.8.9.10", true},
      {"::1", true},
      {"[::1]", true},
      {"0.0.0.0", false},
      {"::", false},
      {"[::]", false},
      {"lab-pc", true},
      {"LAB-PC", true},
      {"Lab-Pc", true},
      {"192.168.1.10", true},
      {"[2001:DB8:0::10]", true},
      {"::ffff:192.168.1.10", true},
      {"fe80::10%7", true},
      {"192.168.1.11", false},
      {"10.1.1.1", false},
      {"proxy.lan", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_local_address(facts, c.host), c.local) << c.host;
}

TEST(IsLocalAddress, AnEmptyRecordKnowsOnlyLoopback) {
  const Facts facts;
  EXPECT_TRUE(is_local_address(facts, "127.0.0.1"));
  EXPECT_FALSE(is_local_address(facts, "localhost.")) << "a trailing dot is another name";
  EXPECT_FALSE(is_local_address(facts, "LOCALHOST")) << "the name set is empty";
}

TcpSocketEntry listener(std::string address, std::uint16_t port, std::uint32_t pid) {
  TcpSocketEntry s;
  s.local_address = std::move(address);
  s.remote_address = s.local_address.find(':') == std::string::npos ? "0.0.0.0" : "::";
  s.state = kTcpStateListen;
  s.pid = pid;
  s.local_port = port;
  return s;
}

class FindListener : public ::testing::Test {
 protected:
  Facts facts = lab_facts();

  void listen(std::string address, std::uint16_t port, std::uint32_t pid) {
    facts.tcp_listeners.push_back(listener(std::move(address), port, pid));
  }
  std::optional<std::uint32_t> owner(std::string_view host, std::uint16_t port) const {
    const auto found = find_listener_for_endpoint(facts, host, port);
    if (!found) return std::nullopt;
    return found->pid;
  }
};

TEST_F(FindListener, NoListenerOnThePort) {
  listen("0.0.0.0", 7891, 1);
  listen("127.0.0.1", 7891, 2);
  EXPECT_EQ(owner("127.0.0.1", 7890), std::nullopt);
}

TEST_F(FindListener, TheResultIsACopyOfTheWholeRow) {
  listen("127.0.0.1", 7890, 42);
  const auto found = find_listener_for_endpoint(facts, "127.0.0.1", 7890);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, facts.tcp_listeners[0]);
}

TEST_F(FindListener, ExactAddressComesBeforeEveryOtherRule) {
  listen("0.0.0.0", 7890, 1);
  listen("127.0.0.2", 7890, 2);
  listen("127.0.0.1", 7890, 3);
  listen("::ffff:127.0.0.1", 7890, 4);
  EXPECT_EQ(owner("127.0.0.1", 7890), 3u);
  EXPECT_EQ(owner("[::1]", 7890), 2u) << "no exact one: the first loopback listener";
}

TEST_F(FindListener, ExactAddressIsComparedNormalized) {
  listen("::", 8443, 1);
  listen("2001:db8::10", 8443, 2);
  EXPECT_EQ(owner("[2001:DB8:0:0::10]", 8443), 2u);
}

TEST_F(FindListener, ExactAddressServesARemoteHostToo) {
  // The tables list only this machine's sockets, so an exact address is
  // local in practice; the rule itself asks nothing more.
  listen("0.0.0.0", 3128, 1);
  listen("10.1.1.1", 3128, 2);
  EXPECT_EQ(owner("10.1.1.1", 3128), 2u);
}

TEST_F(FindListener, LoopbackHostTakesALoopbackListenerBeforeAWildcard) {
  listen("0.0.0.0", 7890, 1);
  listen("::1", 7890, 2);
  EXPECT_EQ(owner("127.0.0.1", 7890), 2u);
  EXPECT_EQ(owner("localhost", 7890), 2u);
}

TEST_F(FindListener, LoopbackHostWithOnlyAWildcardListener) {
  listen("192.168.1.10", 7890, 1);
  listen("::", 7890, 2);
  EXPECT_EQ(owner("127.0.0.1", 7890), 2u);
  EXPECT_EQ(owner("localhost", 7890), 2u);
}

TEST_F(FindListener, LoopbackHostIsNotServedByTheLanAddress) {
  listen("192.168.1.10", 7890, 1);
  EXPECT_EQ(owner("127.0.0.1", 7890), std::nullopt);
}

TEST_F(FindListener, LocalHostTakesTheFirstWildcardListener) {
  listen("127.0.0.1", 7890, 1);
  listen("::", 7890, 2);
  listen("0.0.0.0", 7890, 3);
  EXPECT_EQ(owner("192.168.1.10", 7890), 2u);
  EXPECT_EQ(owner("LAB-PC", 7890), 2u);
  EXPECT_EQ(owner("LOCALHOST", 7890), 2u);
}

TEST_F(FindListener, LocalHostFallsBackToALoopbackListener) {
  listen("127.0.0.1", 7890, 1);
  EXPECT_EQ(owner("192.168.1.10", 7890), 1u);
  EXPECT_EQ(owner("lab-pc", 7890), 1u);
}

TEST_F(FindListener, RemoteHostIsNotCreditedToALocalListener) {
  listen("0.0.0.0", 8080, 1);
  listen("::", 8080, 2);
  listen("127.0.0.1", 8080, 3);
  listen("192.168.1.10", 8080, 4);
  EXPECT_EQ(owner("10.1.1.1", 8080), std::nullopt);
  EXPECT_EQ(owner("proxy.lan", 8080), std::nullopt);
  EXPECT_EQ(owner("192.168.1.11", 8080), std::nullopt);
}

TEST_F(FindListener, UnspecifiedHostMatchesOnlyAnUnspecifiedBinding) {
  listen("127.0.0.1", 7890, 1);
  listen("::", 7890, 2);
  EXPECT_EQ(owner("::", 7890), 2u) << "the same address";
  EXPECT_EQ(owner("0.0.0.0", 7890), std::nullopt) << "not this machine's address";
}

TEST_F(FindListener, EmptyHost) {
  listen("0.0.0.0", 7890, 1);
  EXPECT_EQ(owner("", 7890), std::nullopt);
}

TEST_F(FindListener, EndpointsParsedFromPolicyFindTheirOwners) {
  listen("127.0.0.1", 7890, 10);
  listen("0.0.0.0", 3128, 11);
  std::vector<std::optional<std::uint32_t>> owners;
  for (const auto& e : parse_proxy_endpoints("http=user:pw@127.0.0.1:7890;https=10.1.1.1:3128;socks=[::1]:3128",
                                             "WinINET"))
    owners.push_back(owner(e.host, e.port));
  const std::vector<std::optional<std::uint32_t>> expected{10u, std::nullopt, 11u};
  EXPECT_EQ(owners, expected);
}

}  // namespace
}  // namespace qv
