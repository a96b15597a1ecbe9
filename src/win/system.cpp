/*
 * Wraps the process, console, environment and file calls of Win32 behind UTF-8 strings and
 * optionals. Text for the system goes through to_wide_nul; paths and messages coming back are
 * decoded leniently, while environment values and arguments are checked first and become absent
 * when invalid. Failures show as an absent value, an error text or nothing at all, depending on
 * the function. console_init_utf8 changes process-wide state, so it affects output written after
 * it.
 */
#include "win/system.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "util/unicode_text.h"
#include "win/console_names.h"
#include "win/win_text.h"

namespace qv {

void console_init_utf8() {
  SetConsoleOutputCP(65001);
  // "\n" stays "\n" on standard output; command output keeps its own line ends.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool stderr_is_terminal() {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  // Null means the process has no such handle; INVALID_HANDLE_VALUE means the query failed.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  // The call succeeds on a console handle alone, so its success is the test and the mode is not
  // used.
  if (GetConsoleMode(handle, &mode)) return true;
  if (GetFileType(handle) != FILE_TYPE_PIPE) return false;
  // FILE_NAME_INFO: a 4-byte length followed by 260 UTF-16 units.
  struct {
    DWORD length;
    WCHAR name[260];
  } info{};
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, &info, sizeof info)) return false;
  // The length counts bytes: 520 fill the array, and 521 still halves to 260 units, so the read
  // stays inside name.
  if (info.length > 521) return false;
  const std::string name = wide_to_string(info.name, info.length / 2);
  return is_msys_pty_pipe_name(name);
}

std::optional<std::string> env_var(std::string_view name) {
  const std::vector<wchar_t> wide_name = to_wide_nul(name);
  std::vector<wchar_t> buffer(256);
  // Another thread can lengthen the value between two calls, so the retry is bounded; after four
  // misses the variable counts as absent.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The call leaves the last error alone for an empty value, so a stale error would make that
    // value look missing.
    SetLastError(ERROR_SUCCESS);
    const DWORD got = GetEnvironmentVariableW(wide_name.data(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) {
      // Zero with no error set is a variable that exists with an empty value.
      if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::string();
    }
    // Success returns the length without the terminator, a short buffer the size with it. A
    // 300-unit value first gives 301, the buffer grows to 301, and the second call gives 300,
    // which passes.
    if (got < buffer.size()) {
      std::u16string_view units(reinterpret_cast<const char16_t*>(buffer.data()), got);
      if (!is_valid_utf16(units)) return std::nullopt;
      return utf16_to_utf8(units);
    }
    buffer.resize(got);  // the size it needs, terminator included
  }
  return std::nullopt;
}

std::vector<std::optional<std::string>> command_line_arguments() {
  std::vector<std::optional<std::string>> out;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return out;
  for (int i = 0; i < count; ++i) {
    std::size_t n = wcslen(argv[i]);
    std::u16string_view units(reinterpret_cast<const char16_t*>(argv[i]), n);
    // An invalid argument still takes its slot, so the positions of later arguments do not shift.
    if (is_valid_utf16(units))
      out.emplace_back(utf16_to_utf8(units));
    else
      out.emplace_back(std::nullopt);
  }
  // The pointer array and its strings are one allocation, freed once after the texts are
  // converted.
  LocalFree(argv);
  return out;
}

std::uint32_t logical_processor_count() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

std::uint16_t user_default_ui_language() { return GetUserDefaultUILanguage(); }

std::optional<std::string> current_directory() {
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::nullopt;
  std::vector<wchar_t> buffer(needed);
  DWORD got = GetCurrentDirectoryW(needed, buffer.data());
  // The size query counts the terminator, the read does not: "C:\work" needs 8 and gives 7. A
  // result of 8 or more means the directory changed to a longer one in between.
  if (got == 0 || got >= needed) return std::nullopt;
  return wide_to_string(buffer.data(), got);
}

namespace {

std::string system_error_text(DWORD code) {
  LPWSTR text = nullptr;
  // With ALLOCATE_BUFFER the system stores its own buffer's address in text, hence the cast and
  // the LocalFree below.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out;
  if (n != 0 && text) {
    out = wide_to_string(text, n);
    LocalFree(text);
    out = std::string(trim_ascii(out));
  }
  // A code without a message still gives a text: 12345 becomes "system error 12345 (os error
  // 12345)".
  if (out.empty()) out = "system error " + std::to_string(code);
  return out + " (os error " + std::to_string(code) + ")";
}

}  // namespace

std::optional<std::string> write_whole_file(std::string_view path, std::string_view bytes) {
  const std::vector<wchar_t> wide_path = to_wide_nul(path);
  // Share mode 0 keeps others from opening the file while it is written. CREATE_ALWAYS empties an
  // existing file at once, before the first byte is written.
  HANDLE file = CreateFileW(wide_path.data(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return system_error_text(GetLastError());
  std::size_t written_total = 0;
  std::optional<std::string> error;
  while (written_total < bytes.size()) {
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB takes
    // chunks of 1, 1 and 0.5.
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - written_total, 1u << 30);
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + written_total, static_cast<DWORD>(chunk), &written, nullptr)) {
      error = system_error_text(GetLastError());
      break;
    }
    // Success with no progress would repeat this loop forever, so it counts as a write fault.
    if (written == 0) {
      error = system_error_text(ERROR_WRITE_FAULT);
      break;
    }
    written_total += written;
  }
  // A failed close is an error too, but it does not replace an earlier one. Closing must come
  // before the delete, because the open handle shares no delete access.
  if (!CloseHandle(file) && !error) error = system_error_text(GetLastError());
  if (error) DeleteFileW(wide_path.data());  // no partial report is left behind
  return error;
}

void shell_open_file(std::string_view folder, std::string_view file_name) {
  // cmd is taken from System32 by its full path, never found by search, and
  // gets only the bare file name (letters, digits, "-" and ".") with the
  // report's folder as its working directory: no folder name reaches cmd's
  // command-line parser.
  for (char c : file_name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!plain) return;
  }
  wchar_t system_dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(system_dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  std::wstring application(system_dir, n);
  application += L"\\cmd.exe";
  // start takes its first quoted argument as a window title; the empty pair fills that place so
  // the file name is not taken for it.
  std::wstring command = L"\"" + application + L"\" /C start \"\" ";
  const std::vector<wchar_t> wide_name = to_wide_nul(file_name);
  command += wide_name.data();
  // CreateProcessW may modify the command line in place, so it gets a writable copy.
  std::vector<wchar_t> command_buffer(command.begin(), command.end());
  command_buffer.push_back(L'\0');
  std::vector<wchar_t> wide_folder = to_wide_nul(folder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(application.c_str(), command_buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     folder.empty() ? nullptr : wide_folder.data(), &startup, &process)) {
    // Closing the handles does not stop the new process; it only releases this process's
    // references.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

}  // namespace qv
