/*
 * Builds the report's markup by appending to strings. html_table and key_value_block escape the
 * plain text they receive; their output can then serve as a section's html, which render_section
 * wraps without escaping it again.
 */
#include "report/html_table.h"

#include <cstdint>

#include "util/numbers.h"
#include "util/text_functions.h"

namespace qv {

std::string html_table(const HtmlTable& table) {
  if (table.rows.empty()) return "<div class=\"empty\">no data</div>";
  std::string out = "<table><thead><tr>";
  for (const std::string& header : table.headers) {
    out += "<th>";
    out += html_escape(header);
    out += "</th>";
  }
  out += "</tr></thead><tbody>";
  for (const auto& row : table.rows) {
    out += "<tr>";
    // Cells are written as they come: a row shorter than the headers is not padded, so callers
    // must keep the column counts equal.
    for (const std::string& cell : row) {
      out += "<td>";
      out += html_escape(cell);
      out += "</td>";
    }
    out += "</tr>";
  }
  out += "</tbody></table>";
  return out;
}

std::string render_section(const ReportSection& section) {
  std::string out = "<details><summary>";
  out += html_escape(section.title);
  out += "</summary><div class=\"dbody\">";
  // Escaping here would show the inner tags as text, so plain text must be escaped before it is
  // stored in html.
  out += section.html;
  out += "</div></details>";
  return out;
}

std::string render_sections(const std::vector<ReportSection>& sections) {
  std::string out;
  for (const ReportSection& section : sections) out += render_section(section);
  return out;
}

std::string key_value_block(const std::vector<KeyValue>& pairs) {
  std::string out = "<div class=\"kv\">";
  for (const KeyValue& pair : pairs) {
    out += "<div><span class=\"k\">";
    out += html_escape(pair.key);
    out += "</span><span class=\"v\">";
    out += html_escape(pair.value);
    out += "</span></div>";
  }
  out += "</div>";
  return out;
}

namespace {

// The cell as a number; the sum of two 32-bit metrics still reads back.
std::uint64_t cell_number(const std::vector<std::string>& row, std::size_t column) {
  if (column >= row.size()) return 0;
  return parse_u64(row[column]).value_or(0);
}

}  // namespace

std::weak_ordering cmp_rows_by_cols_1_4(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Columns count from zero. Comparing numbers puts "25" before "100", where a text comparison
  // would do the reverse.
  if (const auto order = cell_number(a, 1) <=> cell_number(b, 1); order != 0) return order;
  return cell_number(a, 4) <=> cell_number(b, 4);
}

}  // namespace qv
