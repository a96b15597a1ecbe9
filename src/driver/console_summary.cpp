#include "driver/console_summary.h"

namespace qv {

void print_console_summary(const Facts& facts, std::string& out) {
  (void)facts;
  (void)out;
}

}  // namespace qv
