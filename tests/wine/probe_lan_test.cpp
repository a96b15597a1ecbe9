// The probes against the simulated hosts of the lab's "lan" scenario, with
// the real Windows layer under Wine. Run by tests/lab/probe_lan_test.sh,
// which provides the scenario; elsewhere every test is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "probe/dns_query.h"
#include "probe/http_client.h"
#include "probe/tcp_connect.h"
#include "win/icmp.h"

namespace qv {
namespace {

// An unset variable reads as an empty text. The check is needed because a std::string must not be
// built from a null pointer.
std::string lab(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A skip in SetUp keeps the test body from running, so the bodies use the LAB_ variables without
// checking that they are set.
class InLan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (lab("LAB_SCENARIO") != "lan") GTEST_SKIP() << "needs the lab's lan scenario";
  }
};

std::int64_t ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(InLan, TheGatewayAndThePublicResolverAnswerEchoes) {
  // The gateway is pinged a second time in square brackets, so the brackets have to be stripped
  // before the address is parsed.
  std::string bracketed = "[";
  bracketed += lab("LAB_GATEWAY");
  bracketed += "]";
  for (const std::string& target : {lab("LAB_GATEWAY"), lab("LAB_PUBLIC_RESOLVER"), bracketed, lab("LAB_CAMPUS_PORTAL")}) {
    const PingResult result = icmp_echo_rtt(target);
    EXPECT_TRUE(result.ok) << target;
    EXPECT_GE(result.rtt_ms, 0) << target;
    EXPECT_LT(result.rtt_ms, 1400) << target;
  }
}

TEST_F(InLan, AnAddressNothingAnswersIsUnreachableAfterTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  const PingResult result = icmp_echo_rtt(lab("LAB_SILENT_ADDRESS"));
  const auto took = ms_since(start);
  EXPECT_EQ(result, (PingResult{false, -1}));
  // The lower bound fails a call that gives up at once instead of waiting for a reply; the upper
  // bound fails one that overruns.
  EXPECT_GE(took, 1300);
  EXPECT_LT(took, 3000);
}

TEST_F(InLan, AnIpv6EchoEndsWithinItsLimit) {
  // Wine has no ICMPv6 echo; there the call just fails. Either way it ends
  // in time and a failure carries no echo time.
  for (const std::string target : {"::1", "[::1]", "fe80::1%2"}) {
    // The clock restarts for each target, so one slow address does not use up the time of the
    // next.
    const auto start = std::chrono::steady_clock::now();
    const PingResult result = icmp_echo_rtt(target);
    EXPECT_LT(ms_since(start), 3000) << target;
    if (!result.ok) {
      EXPECT_EQ(result.rtt_ms, -1) << target;
    }
  }
}

TEST_F(InLan, AHostNameIsNeverPinged) {
  const auto start = std::chrono::steady_clock::now();
  // This name would lead to an address of the machine itself, so a failure here shows that the
  // text was refused as a name.
  EXPECT_EQ(icmp_echo_rtt("localhost"), (PingResult{false, -1}));
  EXPECT_EQ(icmp_echo_rtt(lab("LAB_RESOLVER_NAME")), (PingResult{false, -1}));
  // Both calls share this budget. It is far below the 1300 ms that an unanswered echo takes at
  // least, so neither call can have waited for one.
  EXPECT_LT(ms_since(start), 500);
}

TEST_F(InLan, TheResolversAnswerForTheProbeHost) {
  // The last entry is a host name, so the query has to resolve its own server before it can ask
  // it.
  for (const std::string& resolver :
       {lab("LAB_CAMPUS_RESOLVER1"), lab("LAB_CAMPUS_RESOLVER2"), lab("LAB_PUBLIC_RESOLVER"), lab("LAB_RESOLVER_NAME")}) {
    const DnsProbeResult result = dns_query_a(resolver, 4000);
    EXPECT_EQ(result.address, lab("LAB_DNS_ANSWER")) << resolver;
    EXPECT_TRUE(result.ok) << resolver;
    EXPECT_GE(result.elapsed_ms, 0) << resolver;
    EXPECT_LT(result.elapsed_ms, 4000) << resolver;
  }
}

TEST_F(InLan, AResolverAddressWithoutAServerFailsWithinItsLimit) {
  // The gateway answers echoes but runs no DNS server.
  const auto start = std::chrono::steady_clock::now();
  // A failure leaves the address empty and the time at -1, not at the time spent. The bound below
  // allows one second beyond the 1500 ms limit.
  EXPECT_EQ(dns_query_a(lab("LAB_GATEWAY"), 1500), (DnsProbeResult{"", -1, false}));
  EXPECT_LT(ms_since(start), 2500);
}

TEST_F(InLan, ThePortalPageAndTheUserInformationLoad) {
  const auto page = http_get(lab("LAB_CAMPUS_PORTAL"), 80, "/", {}, 8000);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(extract_html_title(page->body), lab("LAB_PORTAL_TITLE"));

  const auto info = http_get(lab("LAB_CAMPUS_PORTAL"), 80, "/cgi-bin/rad_user_info", {}, 6000);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->status, 200);
  // The search text includes the quotes and the single space after the colon, so the body must be
  // spaced exactly this way.
  EXPECT_NE(info->body.find("\"user_name\": \"" + lab("LAB_USER_NAME") + "\""), std::string::npos) << info->body;

  const auto api = http_get(lab("LAB_CAMPUS_API"), 8800, "/", {}, 6000);
  ASSERT_TRUE(api.has_value());
  EXPECT_EQ(api->status, 200);
  EXPECT_EQ(extract_html_title(api->body), lab("LAB_API_TITLE"));
}

TEST_F(InLan, TheRouteSourceTargetAcceptsFromTheClientAddress) {
  TcpConnection connection = tcp_connect_timeout(lab("LAB_ROUTE_SOURCE_TARGET"), 443, 900);
  ASSERT_TRUE(connection.ok()) << connection.error;
  // The local address of a connected socket is the one the system's routing chose for this target,
  // which is what the test compares with the client address.
  const auto local = socket_local_ip(connection.stream);
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(format_ip(*local), lab("LAB_CLIENT_ADDRESS"));
}

TEST_F(InLan, NamesResolveThroughTheLabResolver) {
  const auto known = resolve_host_port(lab("LAB_RESOLVER_NAME"), 53);
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(format_ip(known->ip), lab("LAB_CAMPUS_RESOLVER1"));
  EXPECT_FALSE(resolve_host_port(lab("LAB_UNKNOWN_NAME"), 80).has_value());
  // The error text tells a failed name lookup from a failed connection, so the name must be given
  // up before any connect.
  EXPECT_EQ(tcp_connect_timeout(lab("LAB_UNKNOWN_NAME"), 80, 900).error, "resolve failed");
}

}  // namespace
}  // namespace qv
