// quorvel-host-run: the whole program, run natively on a host described in
// a file (docs/host-file.md). The Windows layer answers from the file; DNS,
// TCP and HTTP probes go out through the real sockets, so the runner only
// runs inside a network namespace that a test made (tests/lab/lab.sh
// --native): it refuses to start in the network of the machine's first
// process.
//
//   quorvel-host-run HOST-FILE [PROGRAM-ARGUMENT...]
//
// The program arguments are quorvel.exe's ("--no-progress"); the QUORVEL_*
// switches of the runner's own environment apply over the file's
// environment. The report is written into the working directory; the
// summary names it under the host's current directory.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "driver/run_main.h"
#include "tests/fake_win/fake_win.h"
#include "tests/host_file/host_file.h"

extern char** environ;

namespace {

constexpr const char* kProgram = "quorvel-host-run";

void print_error(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

std::optional<std::string> link_target(const char* path) {
  char buffer[256];
  const ssize_t n = readlink(path, buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The network namespace is not the one of the machine's first process.
// Unknown (no access to process 1) counts as the machine's own network.
bool in_own_network_namespace() {
  const std::optional<std::string> self = link_target("/proc/self/ns/net");
  const std::optional<std::string> first = link_target("/proc/1/ns/net");
  return self && first && *self != *first;
}

// QUORVEL_* of the runner's environment, over the described host's.
void apply_switches(qv::fake::WinState& state) {
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || text.compare(0, 8, "QUORVEL_") != 0) continue;
    state.env.insert_or_assign(text.substr(0, equals), text.substr(equals + 1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    print_error("usage: quorvel-host-run HOST-FILE [--no-progress]");
    return 2;
  }
  if (!in_own_network_namespace()) {
    print_error("runs only inside a network namespace made by a test (tests/lab/lab.sh --native): "
                "its probes are real");
    return 2;
  }

  qv::fake::reset();
  {
    std::lock_guard lock(qv::fake::state_mutex());
    qv::fake::WinState& state = qv::fake::state();
    if (const std::optional<std::string> fault = qv::host_file::load_host_file(argv[1], state)) {
      print_error(*fault);
      return 2;
    }
    state.arguments = {std::string("quorvel.exe")};
    for (int i = 2; i < argc; ++i) state.arguments.emplace_back(std::string(argv[i]));
    state.stderr_terminal = isatty(STDERR_FILENO) == 1;
    state.write_report_files = true;
    apply_switches(state);
  }
  return qv::run_main();
}
