// A local wall-clock time and its two texts. Portable: the Windows call that
// reads the time is in win/local_time.h.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct LocalTime {
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "YYYYMMDD-HHMMSS" of a given time.
std::string format_local_timestamp(const LocalTime& t);
// "YYYY-MM-DD HH:MM:SS" of a given time.
std::string format_generated_at(const LocalTime& t);

}  // namespace qv
