/*
 * Checks that a report page is written under a timestamped name, announced on the console and
 * opened on request. The result of write_report_file is handed to open_report, and the fake
 * Windows state records the files written and opened.
 */
#include "driver/report_file.h"

#include <gtest/gtest.h>

#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

TEST(ReportFile, WritesTheMarkAndThePageUnderTheTimestampedName) {
  fake::reset();
  // One-digit parts show the zero padding: 7, 5, 9 becomes 070509.
  fake::state().now = LocalTime{2025, 2, 3, 7, 5, 9};
  fake::state().cwd = "C:\\reports";
  std::string console;
  const ReportFileResult result = write_report_file("<html></html>\n", console);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.file_name, "quorvel-report-20250203-070509.html");
  EXPECT_EQ(result.path, "C:\\reports\\quorvel-report-20250203-070509.html");
  EXPECT_EQ(console, "\n  HTML report -> C:\\reports\\quorvel-report-20250203-070509.html\n");
  ASSERT_EQ(fake::state().written_files.count(result.path), 1u);
  // EF BB BF is the UTF-8 byte order mark, put before the page by the writer and not by the
  // caller.
  EXPECT_EQ(fake::state().written_files[result.path], "\xEF\xBB\xBF<html></html>\n");
}

TEST(ReportFile, WithoutACurrentDirectoryTheBareNameIsUsed) {
  fake::reset();
  fake::state().cwd.reset();
  std::string console;
  const ReportFileResult result = write_report_file("x", console);
  EXPECT_EQ(result.path, result.file_name);
  EXPECT_EQ(result.folder, "");
}

TEST(ReportFile, FailureIsReportedAndNothingIsOpened) {
  fake::reset();
  fake::state().write_error = "Access is denied. (os error 5)";
  std::string console;
  const ReportFileResult result = write_report_file("x", console);
  EXPECT_FALSE(result.written);
  EXPECT_EQ(console, "\n  failed to write report: Access is denied. (os error 5)\n");
  // A failed result may be passed on; it must open nothing.
  open_report(result);
  EXPECT_TRUE(fake::state().opened_files.empty());
}

TEST(ReportFile, OpensByFolderAndBareNameUnlessSwitchedOff) {
  fake::reset();
  std::string console;
  const ReportFileResult result = write_report_file("x", console);
  open_report(result);
  ASSERT_EQ(fake::state().opened_files.size(), 1u);
  // Folder and name are recorded apart, so the full path is not what gets opened.
  EXPECT_EQ(fake::state().opened_files[0].first, "C:\\work");
  EXPECT_EQ(fake::state().opened_files[0].second, result.file_name);

  // The entry of the first call must go, or the emptiness check below would fail whatever the
  // switch does.
  fake::state().opened_files.clear();
  fake::state().env["QUORVEL_NO_OPEN"] = "";
  open_report(result);
  EXPECT_TRUE(fake::state().opened_files.empty());
}

}  // namespace
}  // namespace qv
