/*
 * Checks how assessment results become evidence tables: the text of numbers and scores, the
 * ranking of processes and listeners, and the six finished sections. Sorting is tested on the raw
 * rows of an HtmlTable, where cells are still unescaped, and escaping on the HTML made from them.
 * Small builders fill the fields the sort orders read, and NaN scores are mixed in because an
 * ordering that mishandles them would make the sort unreliable.
 */
#include "report/evidence_sections.h"

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

// A score that is no number. It compares false with everything, itself included, so a plain
// "greater than" on scores would not give the consistent order a sort needs.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets the three sort keys, level, score and process id, and derives the name from the id.
// Counters and evidence keep their defaults unless a test fills them.
ProcessRollup rollup(std::uint32_t pid, std::string level, double max_score) {
  ProcessRollup r;
  r.pid = pid;
  r.name = "p" + std::to_string(pid);
  r.level = std::move(level);
  r.max_score = max_score;
  return r;
}

// The listener counterpart of rollup, with the endpoint as an additional key, because one process
// can own several listeners.
ListenerAssessment listener(std::uint32_t pid, std::string endpoint, std::string level, double score) {
  ListenerAssessment l;
  l.pid = pid;
  l.name = "p" + std::to_string(pid);
  l.endpoint = std::move(endpoint);
  l.level = std::move(level);
  l.score = score;
  return l;
}

// The first cells of the rows (the table's order of one column).
std::vector<std::string> column(const HtmlTable& table, std::size_t index) {
  // Picks one cell per row; at() throws if a row is too short. Both callers pass 1, which is the
  // PID in the process table and the endpoint in the listener table.
  std::vector<std::string> out;
  for (const auto& row : table.rows) out.push_back(row.at(index));
  return out;
}

TEST(EvidenceCells, NumbersInTheirShortestFormWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // The text has just enough digits to give back the same double, so 0.1 + 0.2 shows all of
  // 0.30000000000000004 and is not rounded to 0.3. Very large and very small values are written
  // out in full, as 1e21 and 1e-7 show.
  const Case cases[] = {
      {1.0, "1"},   {8.0, "8"},     {0.75, "0.75"},   {0.98, "0.98"},       {0.1 + 0.2, "0.30000000000000004"},
      {-0.25, "-0.25"}, {0.0, "0"}, {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_cell(c.value), c.text) << c.text;
  EXPECT_EQ(flag_cell(true), "true");
  EXPECT_EQ(flag_cell(false), "false");
}

TEST(EvidenceCells, ScoreTextIsAnIntegerNearOneElseTwoDecimalsWithoutTrailingZeros) {
  struct Case {
    double score;
    const char* text;
  };
  // Rounding comes before the zeros are stripped: 3.999 becomes 4.00 and then "4". Halves go away
  // from zero, so 0.125 gives "0.13" and -0.125 gives "-0.13", where formatting with
  // round-half-to-even would give 0.12. A tiny negative such as -1e-10 must not print as "-0", and
  // the zeros of 100 stay because they stand before the decimal point.
  const Case cases[] = {
      {8.0, "8"},       {4.5, "4.5"},    {2.25, "2.25"}, {9.9999, "10"},  {0.0, "0"},     {-3.0, "-3"},
      {7.0 + 1e-10, "7"}, {-1e-10, "0"}, {-0.25, "-0.25"}, {0.1 + 0.2, "0.3"}, {3.999, "4"}, {0.125, "0.13"},
      {-0.125, "-0.13"}, {12.5, "12.5"}, {100.0, "100"},  {10.01, "10.01"},
  };
  for (const Case& c : cases) EXPECT_EQ(score_text(c.score), c.text) << c.text;
}

// Physical has three states, so a value that was not determined prints "?" and stays distinct from
// false. Driver joins provider and INF path with a space, and the reasons are joined with " | ".
TEST(EvidenceSections, AdapterRolesWithUnknownPhysicalAndTrimmedDriver) {
  Facts facts;
  AdapterAssessment tun;
  tun.role = "Tunnel";
  tun.confidence = 1.0;
  tun.if_index = 20;
  tun.name = "Meta <TUN>";
  tun.is_virtual = true;
  tun.service = "wintun";
  tun.provider = "WireGuard LLC";
  tun.inf_path = "oem42.inf";
  tun.fake_ip_addresses = "198.18.0.1";
  tun.fake_ip_dns = "198.18.0.2";
  tun.reasons = {"virtual adapter", "fake-ip range", "tun name"};
  tun.physical = false;
  AdapterAssessment eth;
  eth.role = "Carrier";
  eth.confidence = 0.98;
  eth.if_index = 7;
  eth.name = "Ethernet";
  // Copied while physical is still unset in eth, so the two rows differ in just that field and the
  // INF path. With no provider the Driver cell must be "net.inf" without a leading space.
  AdapterAssessment only_inf = eth;
  only_inf.physical = true;
  only_inf.inf_path = "net.inf";
  facts.adapter_assessments = {tun, eth, only_inf};

  EXPECT_EQ(html_table(adapter_role_table(facts)),
            "<table><thead><tr><th>Role</th><th>Confidence</th><th>ifIndex</th><th>Name</th><th>Physical</th>"
            "<th>Virtual</th><th>Service</th><th>Driver</th><th>FakeIP</th><th>FakeDNS</th><th>Signals</th></tr>"
            "</thead><tbody>"
            "<tr><td>Tunnel</td><td>1</td><td>20</td><td>Meta &lt;TUN&gt;</td><td>false</td><td>true</td>"
            "<td>wintun</td><td>WireGuard LLC oem42.inf</td><td>198.18.0.1</td><td>198.18.0.2</td>"
            "<td>virtual adapter | fake-ip range | tun name</td></tr>"
            "<tr><td>Carrier</td><td>0.98</td><td>7</td><td>Ethernet</td><td>?</td><td>false</td><td></td><td></td>"
            "<td></td><td></td><td></td></tr>"
            "<tr><td>Carrier</td><td>0.98</td><td>7</td><td>Ethernet</td><td>true</td><td>false</td><td></td>"
            "<td>net.inf</td><td></td><td></td><td></td></tr>"
            "</tbody></table>");
}

TEST(EvidenceSections, RollupsWithoutInventoryCandidatesFirstThenHigherScoreThenLowerPid) {
  Facts facts;
  ProcessRollup full = rollup(900, "investigate", 3.5);
  full.name = "svc<1>";
  full.listener_count = 4;
  full.candidate_count = 0;
  full.protocol_count = 1;
  full.max_live_local = 2;
  full.max_remote_established = 3;
  full.common_app = true;
  full.evidence = "loopback | http & socks";
  // The level outranks the score: the investigate entry with 8 comes after every candidate, even
  // those with 7.5. Processes 200 and 300 tie at 7.5 and fall back to the lower id. The inventory
  // entry would lead on its score of 99, so its absence shows that it is filtered out and not
  // merely sorted last.
  facts.process_rollups = {full,
                           rollup(50, "inventory", 99),  // never listed
                           rollup(300, "candidate", 7.5),
                           rollup(400, "candidate", 9),
                           rollup(200, "candidate", 7.5),
                           rollup(100, "candidate", kNaN),  // no number: after the numbers
                           rollup(10, "investigate", 8)};
  const HtmlTable table = candidate_processes_table(facts);
  EXPECT_EQ(column(table, 1), (std::vector<std::string>{"400", "200", "300", "100", "10", "900"}));
  ASSERT_EQ(table.rows.size(), 6u);
  // Cells still hold "svc<1>" unescaped here; escaping in the table builder too would make
  // html_table escape the text twice.
  EXPECT_EQ(table.rows.back(), (std::vector<std::string>{"investigate", "900", "svc<1>", "3.5", "4", "0", "1", "2",
                                                          "3", "true", "loopback | http & socks"}));
  EXPECT_EQ(table.headers, (std::vector<std::string>{"Tier", "PID", "Process", "MaxScore", "Listeners",
                                                      "CandidateEndpoints", "ProtocolEndpoints", "LocalClients",
                                                      "RemoteEstablished", "KnownAppPrior", "Evidence"}));
  // Two NaN scores count as equal, so the process id decides and 1 comes before 2. The result is a
  // weak ordering, which has no "unordered" outcome that a sort could trip over.
  EXPECT_EQ(cmp_candidate_first_score(rollup(1, "candidate", kNaN), rollup(2, "candidate", kNaN)),
            std::weak_ordering::less);
}

// Unlike the process table, this one keeps inventory entries. Candidates come first, then
// investigate, and the remaining levels share one rank, so "odd-level" with 50 precedes
// "inventory" with 0.5.
TEST(EvidenceSections, ListenersByLevelThenHigherScoreThenPidThenEndpoint) {
  Facts facts;
  ListenerAssessment full = listener(7, "127.0.0.1:7890", "inventory", 0.5);
  full.live_local_clients = 3;
  full.remote_established = 1;
  full.common_app = true;
  full.reasons = "loopback + <socks5>";
  facts.listener_assessments = {full,
                                listener(5, "127.0.0.1:8080", "investigate", 3.5),
                                listener(6, "[::1]:1080", "candidate", 2),
                                listener(5, "127.0.0.1:1080", "candidate", 9),
                                listener(5, "127.0.0.1:10808", "candidate", 9),
                                listener(4, "127.0.0.1:9999", "candidate", 9),
                                listener(3, "0.0.0.0:53", "odd-level", 50),
                                listener(2, "127.0.0.1:1", "candidate", kNaN)};
  const HtmlTable table = listener_inventory_table(facts);
  EXPECT_EQ(column(table, 1),
            (std::vector<std::string>{"127.0.0.1:9999", "127.0.0.1:1080", "127.0.0.1:10808", "[::1]:1080",
                                      "127.0.0.1:1", "127.0.0.1:8080", "0.0.0.0:53", "127.0.0.1:7890"}));
  EXPECT_EQ(table.rows[4][4], "NaN");
  // Every other level ranks alike: the higher score first, whatever the level text.
  EXPECT_EQ(table.rows.back(), (std::vector<std::string>{"inventory", "127.0.0.1:7890", "7", "p7", "0.5", "3", "1",
                                                          "true", "loopback + <socks5>"}));
  // The raw row above contains the angle brackets, so their absence here shows that html_table did
  // the escaping.
  EXPECT_EQ(html_table(table).find("<socks5>"), std::string::npos);
}

TEST(EvidenceSections, DriversThenServicesThenTheRouteSourceRowAndTheRawEvidence) {
  Facts facts;
  // Both lists hold the same entry type; the Type cell depends on which list an entry came from.
  // Drivers are written first, and the service without a path keeps its row with an empty cell.
  facts.driver_hits = {ServiceEntry{"wintun", "Wintun <userspace>", "Running", "C:\\Windows\\wintun.sys"}};
  facts.service_hits = {ServiceEntry{"clash_svc", "Clash & Co", "Running", ""},
                        ServiceEntry{"WireGuardTunnel$wg0", "WireGuard Tunnel: wg0", "Running", "C:\\wg.exe"}};
  // The source address is second in this initializer but fifth in the table, after the two
  // interface indexes. Indexes 7 and 20 differ, which fits the mismatch flag at the end.
  facts.route_source = RouteSourceCheck{"1.1.1.1:443", "198.18.0.1", 7, 20, true, true};
  facts.interception.level = "LIKELY";
  facts.interception.score = 4.5;
  facts.interception.reasons = {"route-source mismatch", "proxy <listener> & core"};

  const auto sections = evidence_sections(facts);
  // Stops the test on a wrong count, because the checks below index sections 3 to 5 directly and
  // would read past the end of a shorter result.
  ASSERT_EQ(sections.size(), 6u);
  EXPECT_EQ(sections[3].html,
            "<table><thead><tr><th>Type</th><th>Name</th><th>Display</th><th>State</th><th>Path</th></tr></thead>"
            "<tbody><tr><td>driver</td><td>wintun</td><td>Wintun &lt;userspace&gt;</td><td>Running</td>"
            "<td>C:\\Windows\\wintun.sys</td></tr>"
            "<tr><td>service</td><td>clash_svc</td><td>Clash &amp; Co</td><td>Running</td><td></td></tr>"
            "<tr><td>service</td><td>WireGuardTunnel$wg0</td><td>WireGuard Tunnel: wg0</td><td>Running</td>"
            "<td>C:\\wg.exe</td></tr></tbody></table>");
  EXPECT_EQ(sections[4].html,
            "<table><thead><tr><th>Target</th><th>Connected</th><th>FindNetRouteIf</th><th>SocketSourceIf</th>"
            "<th>Source</th><th>Mismatch</th></tr></thead><tbody>"
            "<tr><td>1.1.1.1:443</td><td>true</td><td>7</td><td>20</td><td>198.18.0.1</td><td>true</td></tr>"
            "</tbody></table>");
  EXPECT_EQ(sections[5].html,
            "<div class=\"kv\"><div><span class=\"k\">Raw evidence level</span><span class=\"v\">LIKELY</span></div>"
            "<div><span class=\"k\">Score</span><span class=\"v\">4.5</span></div>"
            "<div><span class=\"k\">Signals</span><span class=\"v\">route-source mismatch | proxy &lt;listener&gt; "
            "&amp; core</span></div></div>");
  std::vector<std::string> titles;
  for (const auto& s : sections) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"V5.2 adapter role assessment",
                                              "V5.2 proxy candidate processes (entity-level)",
                                              "V5.2 all local listener inventory (audit / collapsed)",
                                              "V5.2 interception drivers / services",
                                              "V5.2 active route/source consistency probe",
                                              "V5.2 raw interception evidence assessment"}));
}

}  // namespace
}  // namespace qv
