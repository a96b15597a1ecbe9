// A process for the process-query tests to look at. Given "--marker NAME" it
// sets the event NAME once it runs (so the test reads a process that has
// finished starting), then waits until the test ends it (or two minutes pass).
#include <windows.h>
#include <shellapi.h>

int main() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; argv && i + 1 < count; ++i) {
    if (lstrcmpW(argv[i], L"--marker") == 0) {
      if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[i + 1])) {
        SetEvent(ready);
        CloseHandle(ready);
      }
    }
  }
  if (argv) LocalFree(argv);
  Sleep(120000);
  return 0;
}
