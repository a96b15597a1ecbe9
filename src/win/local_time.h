// The local wall-clock time.
#pragma once

#include <string>

#include "win/local_time_format.h"

namespace qv {

LocalTime local_time_now();

// "YYYYMMDD-HHMMSS" of the current local time.
std::string local_timestamp();

}  // namespace qv
