/*
 * Takes one GetLocalTime reading, drops its weekday and milliseconds, and formats it as text.
 */
#include "win/local_time.h"

#include <windows.h>

namespace qv {

LocalTime local_time_now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

std::string local_timestamp() { return format_local_timestamp(local_time_now()); }

}  // namespace qv
