/*
 * Checks the local-time stamp in two ways: the live stamp against the system clock read just
 * before and after it, and the formatter alone against fixed field values.
 */
#include "win/local_time.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qv {
namespace {

std::string format(const SYSTEMTIME& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04u%02u%02u-%02u%02u%02u", unsigned(t.wYear), unsigned(t.wMonth),
                unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
  return buffer;
}

TEST(LocalTimestamp, IsTheLocalTimeAsYearMonthDayDashHourMinuteSecond) {
  SYSTEMTIME before{}, after{};
  GetLocalTime(&before);
  const std::string stamp = local_timestamp();
  GetLocalTime(&after);
  ASSERT_EQ(stamp.size(), 15u);
  EXPECT_EQ(stamp[8], '-');
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    if (i != 8) {
      EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << stamp;
    }
  }
  // A second may turn over between the two clock readings, so the stamp may equal either text.
  EXPECT_TRUE(stamp == format(before) || stamp == format(after)) << stamp;
  const LocalTime now = local_time_now();
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
}

TEST(FormatLocalTimestamp, PadsEveryFieldToItsWidth) {
  EXPECT_EQ(format_local_timestamp(LocalTime{2025, 2, 3, 7, 5, 9}), "20250203-070509");
  EXPECT_EQ(format_local_timestamp(LocalTime{2024, 12, 31, 23, 59, 59}), "20241231-235959");
  // A year below 1000 is padded as well: 987 becomes 0987, which keeps the stamp at 15 characters.
  EXPECT_EQ(format_local_timestamp(LocalTime{987, 1, 1, 0, 0, 0}), "09870101-000000");
}

}  // namespace
}  // namespace qv
