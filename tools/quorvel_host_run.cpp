// quorvel-host-run: the whole program, run natively on a host described in
// a file (docs/host-file.md). The Windows layer answers from the file; DNS,
// TCP and HTTP probes go out through the real sockets, so the runner only
// runs inside a network namespace that a test made (tests/lab/lab.sh
// --native): it refuses to start in any network namespace other than one
// made with "ip netns", as the lab makes its own.
//
//   quorvel-host-run HOST-FILE [PROGRAM-ARGUMENT...]
//
// The program arguments are quorvel.exe's ("--no-progress"); the QUORVEL_*
// switches of the runner's own environment apply over the file's
// environment. The report is written into the working directory; the
// summary names it under the host's current directory.
#include <dirent.h>
#include <sys/stat.h>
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

// The process's network namespace is one of the named ones in /run/netns
// (made with "ip netns add", as tests/lab/lab.sh makes its namespaces);
// anything else counts as the machine's own network.
bool in_named_network_namespace() {
  struct stat self {};
  if (stat("/proc/self/ns/net", &self) != 0) return false;
  DIR* folder = opendir("/run/netns");
  if (!folder) return false;
  bool found = false;
  while (const dirent* entry = readdir(folder)) {
    const std::string path = std::string("/run/netns/") + entry->d_name;
    struct stat named {};
    if (entry->d_name[0] != '.' && stat(path.c_str(), &named) == 0 && named.st_dev == self.st_dev &&
        named.st_ino == self.st_ino) {
      found = true;
      break;
    }
  }
  closedir(folder);
  return found;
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
  if (!in_named_network_namespace()) {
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
