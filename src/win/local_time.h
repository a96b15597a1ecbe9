// The local wall-clock time.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct LocalTime {
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

LocalTime local_time_now();

// "YYYYMMDD-HHMMSS" of the current local time.
std::string local_timestamp();
// The same text of a given time ("YYYYMMDD-HHMMSS").
std::string format_local_timestamp(const LocalTime& t);
// "YYYY-MM-DD HH:MM:SS" of a given time.
std::string format_generated_at(const LocalTime& t);

}  // namespace qv
