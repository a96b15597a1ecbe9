// Writing the report file and handing it to the shell.
#pragma once

#include <string>
#include <string_view>

namespace qv {

struct ReportFileResult {
  std::string folder;     // "" when the current directory is unknown
  std::string file_name;  // quorvel-report-YYYYMMDD-HHMMSS.html
  std::string path;       // folder joined with the name, or the bare name
  bool written = false;
};

// The report's file name for a "YYYYMMDD-HHMMSS" stamp.
std::string report_file_name(std::string_view timestamp);

// Writes the byte-order mark and the page, then appends the result line
// ("\n  HTML report -> {path}\n" or "\n  failed to write report: {error}\n")
// to console.
ReportFileResult write_report_file(std::string_view html, std::string& console);

// Opens a written report with the registered program unless
// QUORVEL_NO_OPEN is set.
void open_report(const ReportFileResult& report);

}  // namespace qv
