/*
 * Writes a small standalone HTML page in one pass, with a title, a heading, a subtitle and the
 * interception level, escaping each text it inserts.
 */
#include "report/render_report.h"

#include "util/text_functions.h"

namespace qv {

std::string render_html_report(const Facts& facts, const GraphDocument& document,
                               std::string_view display_level, GraphContext& context) {
  (void)document;
  (void)context;
  // Escaped once for both uses, the title and the subtitle; the fixed &middot; separators stay
  // outside the escaping.
  std::string host = html_escape(facts.host_name);
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<title>Quorvel Report - " + host + "</title>\n</head>\n<body>\n";
  page += "<h1>Quorvel Report</h1>\n<div class=\"sub\">" + host + " &middot; " + html_escape(facts.os_name) +
          " &middot; generated " + html_escape(facts.generated_at) + "</div>\n";
  page += "<p>Interception " + html_escape(display_level) + "</p>\n</body>\n</html>\n";
  return page;
}

}  // namespace qv
