// A process for the process-query tests to look at: it does nothing and
// waits until the test ends it (or two minutes pass).
#include <windows.h>

int main() {
  Sleep(120000);
  return 0;
}
