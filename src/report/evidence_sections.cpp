/*
 * Turns the collected facts into six titled HTML fragments. The table builders copy fields into
 * rows of plain text and leave escaping to html_table; evidence_sections then pairs each rendered
 * fragment with its title. Where a table is sorted, the comparators order a list of pointers into
 * facts, so facts itself is neither copied nor reordered. Score cells in the tables keep full
 * precision through number_cell, while the interception score is rounded by score_text.
 */
#include "report/evidence_sections.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "util/numbers.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// Higher first. A score that is no number orders after every number (and
// level with another such score), so the order stays a strict weak one.
std::weak_ordering higher_score_first(double a, double b) {
  const bool a_nan = std::isnan(a), b_nan = std::isnan(b);
  // false orders before true, so NaN against 3 is true <=> false, greater, and NaN goes last.
  // Falling through would make NaN equivalent to both 3 and 5, which are not equivalent to each
  // other, and std::stable_sort needs that to hold.
  if (a_nan || b_nan) return a_nan <=> b_nan;
  // less means placed earlier, so the comparison is turned round: 9 against 4 gives less.
  if (a > b) return std::weak_ordering::less;
  if (a < b) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

int findings_level_rank(const std::string& level) {
  if (level == "candidate") return 0;
  if (level == "investigate") return 1;
  return 2;
}

std::string fixed_text(double value, int decimals) {
  // Room for the longest fixed form: the largest double has 309 integer digits, and a sign, a
  // point and two decimals still fit.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return shortest_decimal(value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::weak_ordering cmp_candidate_first_score(const ProcessRollup& a, const ProcessRollup& b) {
  const bool a_candidate = a.level == "candidate", b_candidate = b.level == "candidate";
  // The other levels are not told apart here; they compete by score alone, unlike in
  // cmp_findings_level_score.
  if (a_candidate != b_candidate) return a_candidate ? std::weak_ordering::less : std::weak_ordering::greater;
  if (const auto order = higher_score_first(a.max_score, b.max_score); order != 0) return order;
  return a.pid <=> b.pid;
}

std::weak_ordering cmp_findings_level_score(const ListenerAssessment& a, const ListenerAssessment& b) {
  if (const auto order = findings_level_rank(a.level) <=> findings_level_rank(b.level); order != 0) return order;
  if (const auto order = higher_score_first(a.score, b.score); order != 0) return order;
  if (const auto order = a.pid <=> b.pid; order != 0) return order;
  // Byte-wise, whatever the sign of char.
  const int bytes = a.endpoint.compare(b.endpoint);
  return bytes < 0 ? std::weak_ordering::less : bytes > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

std::string number_cell(double value) { return shortest_decimal(value); }

std::string flag_cell(bool value) { return value ? "true" : "false"; }

std::string score_text(double score) {
  const double nearest = std::round(score);  // halves away from zero
  // Infinity and NaN fail this test, since their difference is NaN, and go on to the two-decimal
  // path.
  if (std::fabs(score - nearest) < 1e-9) return fixed_text(nearest + 0.0, 0);  // + 0.0: no "-0"
  // Two decimals, halves away from zero like every score of the program.
  const double rounded = round2(score);
  // 9.9999 is 0.0001 away from 10, too far for the integer branch, so it is rounded to 10 here and
  // printed as "10.00" before trimming.
  std::string text = fixed_text(std::isfinite(rounded) ? rounded : score, 2);
  // Zeros are cut only behind a point: "10.00" becomes "10." and then "10", and the loop stops at
  // the point, so the integer's own zero stays. "inf" and "nan" have no point and pass unchanged.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

HtmlTable adapter_role_table(const Facts& facts) {
  HtmlTable table{{"Role", "Confidence", "ifIndex", "Name", "Physical", "Virtual", "Service", "Driver", "FakeIP",
                   "FakeDNS", "Signals"},
                  {}};
  for (const AdapterAssessment& a : facts.adapter_assessments) {
    // physical is optional: an unset one shows "?" and so stays distinct from "false". Provider
    // and INF path share the Driver cell, and trimming removes the joining space when one of them
    // is empty.
    table.rows.push_back({a.role, number_cell(a.confidence), std::to_string(a.if_index), a.name,
                          a.physical ? flag_cell(*a.physical) : std::string("?"), flag_cell(a.is_virtual), a.service,
                          std::string(trim_unicode(a.provider + " " + a.inf_path)), a.fake_ip_addresses, a.fake_ip_dns,
                          join(a.reasons, " | ")});
  }
  return table;
}

HtmlTable candidate_processes_table(const Facts& facts) {
  std::vector<const ProcessRollup*> listed;
  for (const ProcessRollup& rollup : facts.process_rollups) {
    // Only the exact text "inventory" is left out; a level unknown to this code is still listed.
    if (rollup.level != "inventory") listed.push_back(&rollup);
  }
  // The comparator's result is tested against 0 to get the yes/no answer the sort expects. Entries
  // that tie on candidate status, score and pid keep their order from facts.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const ProcessRollup* a, const ProcessRollup* b) { return cmp_candidate_first_score(*a, *b) < 0; });
  HtmlTable table{{"Tier", "PID", "Process", "MaxScore", "Listeners", "CandidateEndpoints", "ProtocolEndpoints",
                   "LocalClients", "RemoteEstablished", "KnownAppPrior", "Evidence"},
                  {}};
  for (const ProcessRollup* r : listed) {
    table.rows.push_back({r->level, std::to_string(r->pid), r->name, number_cell(r->max_score),
                          std::to_string(r->listener_count), std::to_string(r->candidate_count),
                          std::to_string(r->protocol_count), std::to_string(r->max_live_local),
                          std::to_string(r->max_remote_established), flag_cell(r->common_app), r->evidence});
  }
  return table;
}

// Unlike the process table, this one filters nothing: listeners of every level are listed, with
// those ranked 2 at the end.
HtmlTable listener_inventory_table(const Facts& facts) {
  std::vector<const ListenerAssessment*> listed;
  listed.reserve(facts.listener_assessments.size());
  for (const ListenerAssessment& listener : facts.listener_assessments) listed.push_back(&listener);
  std::stable_sort(listed.begin(), listed.end(), [](const ListenerAssessment* a, const ListenerAssessment* b) {
    return cmp_findings_level_score(*a, *b) < 0;
  });
  HtmlTable table{{"Tier", "Local", "PID", "Process", "ProxyScore", "LocalClients", "RemoteEstablished",
                   "KnownAppPrior", "Signature"},
                  {}};
  for (const ListenerAssessment* l : listed) {
    table.rows.push_back({l->level, l->endpoint, std::to_string(l->pid), l->name, number_cell(l->score),
                          std::to_string(l->live_local_clients), std::to_string(l->remote_established),
                          flag_cell(l->common_app), l->reasons});
  }
  return table;
}

// Drivers come first, then services, each in the order of facts. Nothing is merged, so a name
// present in both lists gives two rows, told apart by the Type cell.
HtmlTable drivers_services_table(const Facts& facts) {
  HtmlTable table{{"Type", "Name", "Display", "State", "Path"}, {}};
  for (const ServiceEntry& hit : facts.driver_hits) {
    table.rows.push_back({"driver", hit.name, hit.display_name, hit.state, hit.binary_path});
  }
  for (const ServiceEntry& hit : facts.service_hits) {
    table.rows.push_back({"service", hit.name, hit.display_name, hit.state, hit.binary_path});
  }
  return table;
}

HtmlTable route_source_table(const Facts& facts) {
  const RouteSourceCheck& check = facts.route_source;
  // The outer braces hold the rows and the inner ones the single row. That row is present even
  // when connected is false, so this table never turns into the "no data" block.
  return HtmlTable{{"Target", "Connected", "FindNetRouteIf", "SocketSourceIf", "Source", "Mismatch"},
                   {{check.target, flag_cell(check.connected), std::to_string(check.route_if_index),
                     std::to_string(check.actual_if_index), check.local_address, flag_cell(check.mismatch)}}};
}

std::string raw_evidence_markup(const InterceptionVerdict& verdict) {
  return key_value_block({{"Raw evidence level", verdict.level},
                          {"Score", score_text(verdict.score)},
                          {"Signals", join(verdict.reasons, " | ")}});
}

std::vector<ReportSection> evidence_sections(const Facts& facts) {
  std::vector<ReportSection> sections;
  sections.reserve(6);
  // The order of these calls is the page order. The html member must already be finished markup,
  // because render_section inserts it as it is.
  sections.push_back({"V5.2 adapter role assessment", html_table(adapter_role_table(facts))});
  sections.push_back({"V5.2 proxy candidate processes (entity-level)", html_table(candidate_processes_table(facts))});
  sections.push_back({"V5.2 all local listener inventory (audit / collapsed)", html_table(listener_inventory_table(facts))});
  sections.push_back({"V5.2 interception drivers / services", html_table(drivers_services_table(facts))});
  sections.push_back({"V5.2 active route/source consistency probe", html_table(route_source_table(facts))});
  sections.push_back({"V5.2 raw interception evidence assessment", raw_evidence_markup(facts.interception)});
  return sections;
}

}  // namespace qv
