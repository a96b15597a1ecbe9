// A child program for the command runner's tests. The first argument picks
// what it does; it writes with WriteFile so nothing is buffered.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Loops because one WriteFile may take fewer bytes than offered. A failed or zero-length write
// ends it silently, so a closed pipe neither hangs the child nor changes its exit code.
void write_all(DWORD which, const std::string& bytes) {
  HANDLE handle = GetStdHandle(which);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 65536));
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

void out(const std::string& bytes) { write_all(STD_OUTPUT_HANDLE, bytes); }
void err(const std::string& bytes) { write_all(STD_ERROR_HANDLE, bytes); }

// With a length of -1 the count n includes the terminating 0, so the string gets n - 1 characters.
// The second call writes n bytes, and its last one, a 0, lands on the string's own terminator.
// Failure gives an empty string.
std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  const std::wstring mode = argv[1];
  // A missing argument counts as 0, so modes that need a number still run without one.
  const auto number = [&](int i) { return i < argc ? std::wcstoull(argv[i], nullptr, 10) : 0ull; };

  if (mode == L"echo-args") {
    for (int i = 2; i < argc; ++i) {
      std::string line = "[";
      line += utf8(argv[i]);
      line += "]\n";
      out(line);
    }
  } else if (mode == L"stderr-first") {
    // Standard output gets its line only after all of standard error is written. A parent that
    // reads just standard output first would wait forever once the other pipe is full.
    err(std::string(number(2), 'e'));
    out("stdout after stderr\n");
  } else if (mode == L"both-large") {
    const std::string block(4096, 'o'), eblock(4096, 'e');
    // Writes whole blocks, alternating between the pipes: 4194304 / 4096 gives 1024 rounds, and a
    // remainder below 4096 is dropped.
    for (unsigned long long i = 0; i < number(2) / 4096; ++i) {
      out(block);
      err(eblock);
    }
  } else if (mode == L"blank-stdout") {
    out(" \r\n\t \r\n");
    err("only on stderr\r\n");
  } else if (mode == L"hang") {
    out("started\n");
    Sleep(INFINITE);
  } else if (mode == L"spew") {
    // Never exits and never stops writing: each write is larger than the
    // pipe holds, so there is always more to read.
    static const std::string block(1 << 20, 's');
    // The block is static, so the lambda captures nothing and can convert to the plain function
    // pointer CreateThread takes.
    auto spew = [](void* handle) -> DWORD {
      DWORD written = 0;
      while (WriteFile(static_cast<HANDLE>(handle), block.data(), static_cast<DWORD>(block.size()), &written,
                       nullptr)) {
      }
      return 0;
    };
    // Each stream needs its own thread, as a blocked write to one would otherwise stop the other.
    CreateThread(nullptr, 0, spew, GetStdHandle(STD_ERROR_HANDLE), 0, nullptr);
    spew(GetStdHandle(STD_OUTPUT_HANDLE));
  } else if (mode == L"hang-quiet") {
    Sleep(INFINITE);
  } else if (mode == L"read-stdin") {
    char buffer[256];
    unsigned long long total = 0;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) total += got;
    out("stdin bytes: " + std::to_string(total) + "\n");
  } else if (mode == L"utf16") {
    // The length is given because the text holds zero bytes.
    out(std::string("\xFF\xFE\x2D\x4E\x87\x65\r\0\n\0", 10));
  } else if (mode == L"check-handle") {
    DWORD flags = 0;
    // An inherited handle has the same value in the child as in the parent, so the parent can pass
    // it as a number; the query fails when no such handle exists here.
    const HANDLE h = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(number(2)));
    out(GetHandleInformation(h, &flags) ? "inherited\n" : "not inherited\n");
  } else if (mode == L"exit") {
    out("bye\n");
    return static_cast<int>(number(2));
  } else if (mode == L"spawn-holder") {
    // Starts a copy of itself that hangs on to the same output pipes (in
    // the mode of the second argument, "hang-quiet" when there is none),
    // then ends at once.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring holder_mode = argc > 2 ? argv[2] : L"hang-quiet";
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + holder_mode;
    // CreateProcessW may write into the command line, so it gets a mutable, terminated copy.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) return 3;
    // The parent needs this id to end the holder, which outlives this process.
    out("holder " + std::to_string(info.dwProcessId) + "\n");
    // Closing these handles does not end the new process.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  } else {
    return 2;
  }
  LocalFree(argv);
  return 0;
}
