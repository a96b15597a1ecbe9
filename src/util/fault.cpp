/*
 * Reports a broken invariant, then exits with code 70, running no destructors or atexit handlers.
 */
#include "util/fault.h"

#include <cstdlib>
#include <string>

#include "util/console_io.h"

namespace qv {

void fatal_fault(std::string_view message) {
  write_stderr("quorvel: fatal: " + std::string(message) + "\n");
  std::_Exit(70);
}

}  // namespace qv
