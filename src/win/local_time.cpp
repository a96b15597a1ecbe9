#include "win/local_time.h"

#include <windows.h>

#include <cstdio>

namespace qv {

LocalTime local_time_now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

std::string local_timestamp() { return format_local_timestamp(local_time_now()); }

std::string format_local_timestamp(const LocalTime& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04u%02u%02u-%02u%02u%02u", unsigned(t.year), unsigned(t.month),
                unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
  return buffer;
}

}  // namespace qv
