// The plain-text summary printed after the report is rendered.
#pragma once

#include <string>

#include "facts/facts.h"

namespace qv {

// Appends sections 1 to 11 with 6b to out.
void print_console_summary(const Facts& facts, std::string& out);

}  // namespace qv
