#include "driver/report_file.h"

#include "driver/console_text.h"
#include "util/unicode_text.h"
#include "win/local_time.h"
#include "win/win_decode.h"
#include "win/system.h"

namespace qv {

std::string report_file_name(std::string_view timestamp) {
  return "quorvel-report-" + std::string(timestamp) + ".html";
}

ReportFileResult write_report_file(std::string_view html, std::string& console) {
  ReportFileResult result;
  result.file_name = report_file_name(local_timestamp());
  if (auto cwd = current_directory()) {
    result.folder = *cwd;
    result.path = join_path(*cwd, result.file_name);
  } else {
    result.path = result.file_name;
  }

  std::string content = "\xEF\xBB\xBF";
  content += html;
  if (auto error = write_whole_file(result.path, content)) {
    console += "\n  failed to write report: " + sanitize_utf8(*error) + "\n";
    return result;
  }
  result.written = true;
  // A folder name may hold C1 and bidi controls: the line shows them as U+FFFD.
  console += "\n  HTML report -> " + console_text(result.path) + "\n";
  return result;
}

void open_report(const ReportFileResult& report) {
  if (env_var("QUORVEL_NO_OPEN")) return;
  // A report that was not written is not opened: there is nothing to show,
  // and an old file of the same name must not pass for this run's report.
  if (!report.written) return;
  shell_open_file(report.folder, report.file_name);
}

}  // namespace qv
