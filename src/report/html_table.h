// The table writer and the collapsible section wrapper of the report's
// detail and evidence sections.
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Plain-text cells, one per header; html_table escapes them.
struct HtmlTable {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};

// A fixed title of the program and the section's inner markup.
struct ReportSection {
  std::string title;
  std::string html;
};

// "<table><thead><tr><th>…</th></tr></thead><tbody><tr><td>…</td></tr></tbody></table>"
// with every header and cell escaped, no line feeds; a table without rows is
// "<div class="empty">no data</div>" whatever its headers.
std::string html_table(const HtmlTable& table);

// "<details><summary>{title}</summary><div class="dbody">{html}</div></details>",
// the title escaped; the section starts closed.
std::string render_section(const ReportSection& section);

// The sections one after the other, without separators.
std::string render_sections(const std::vector<ReportSection>& sections);

// A key/value block: "<div class="kv">" and per pair
// "<div><span class="k">{key}</span><span class="v">{value}</span></div>",
// keys and values escaped.
struct KeyValue {
  std::string_view key;
  std::string value;
};
std::string key_value_block(const std::vector<KeyValue>& pairs);

// Orders two rows by their second cell, then by their fifth, each read back
// as an unsigned number (0 when the cell is missing or not a number).
std::weak_ordering cmp_rows_by_cols_1_4(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace qv
