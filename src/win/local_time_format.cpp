/*
 * Prints the fields of a LocalTime as zero-padded decimal text, without checking their ranges.
 */
#include "win/local_time_format.h"

#include <cstdio>

namespace qv {

std::string format_local_timestamp(const LocalTime& t) {
  // Fits even out-of-range fields: six 16-bit values of five digits, the hyphen and the NUL make
  // 32.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04u%02u%02u-%02u%02u%02u", unsigned(t.year), unsigned(t.month),
                unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
  return buffer;
}

std::string format_generated_at(const LocalTime& t) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(t.year), unsigned(t.month),
                unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
  return buffer;
}

}  // namespace qv
