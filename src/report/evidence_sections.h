// The six evidence sections after the detail tables: the scored adapters,
// proxy-candidate processes and local listeners, the interception drivers
// and services, the route-source probe and the raw interception evidence.
#pragma once

#include <compare>
#include <string>
#include <vector>

#include "facts/facts.h"
#include "report/html_table.h"

namespace qv {

std::vector<ReportSection> evidence_sections(const Facts& facts);

// Candidates first, then the higher highest score, then the lower pid.
std::weak_ordering cmp_candidate_first_score(const ProcessRollup& a, const ProcessRollup& b);
// Level rank ("candidate" 0, "investigate" 1, any other 2), then the higher
// score, then the lower pid, then the endpoint texts byte-wise.
std::weak_ordering cmp_findings_level_score(const ListenerAssessment& a, const ListenerAssessment& b);

// The tables one by one.
HtmlTable adapter_role_table(const Facts& facts);
HtmlTable candidate_processes_table(const Facts& facts);
HtmlTable listener_inventory_table(const Facts& facts);
HtmlTable drivers_services_table(const Facts& facts);
HtmlTable route_source_table(const Facts& facts);
std::string raw_evidence_markup(const InterceptionVerdict& verdict);

// A confidence or score cell: the shortest decimal that reads back as the
// same double, never with an exponent, integral values without a fraction.
std::string number_cell(double value);
// "true" or "false".
std::string flag_cell(bool value);
// The interception score: the nearest integer when within 1e-9 of it, else
// two decimals without trailing zeros ("8", "4.5", "2.25", "10" for 9.9999).
std::string score_text(double score);

}  // namespace qv
