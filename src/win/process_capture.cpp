#include "win/process_capture.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <utility>

#include "win/command_line.h"
#include "win/command_output.h"
#include "win/win_text.h"

namespace qv {

namespace {

// After the child has ended, its pipes normally report their end at once;
// a grandchild that inherited them may keep them open, so the last reads
// wait only this long for more.
constexpr DWORD kDrainGraceMs = 200;
constexpr DWORD kReadChunk = 64 * 1024;

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : handle_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~OwnedHandle() { reset(); }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

std::atomic<unsigned long> g_pipe_serial{0};

// One output pipe: our end reads overlapped, the child's end is an
// inheritable write handle. A named pipe because anonymous pipes cannot be
// read overlapped; the name is unique to this process and call, the pipe
// must be its first and only instance, and remote clients are refused.
bool make_output_pipe(OwnedHandle& ours, OwnedHandle& childs) {
  wchar_t name[128];
  std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\quorvel-%lu-%lu-%llu",
                static_cast<unsigned long>(GetCurrentProcessId()), g_pipe_serial.fetch_add(1),
                static_cast<unsigned long long>(GetTickCount64()));
  OwnedHandle server(CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                      0, kReadChunk, 0, nullptr));
  if (!server) return false;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle client(
      CreateFileW(name, GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!client) return false;
  // The client is connected already; a connect that would wait means
  // somebody else's client took the one instance.
  OVERLAPPED connect{};
  OwnedHandle connect_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!connect_event) return false;
  connect.hEvent = connect_event.get();
  if (!ConnectNamedPipe(server.get(), &connect)) {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      CancelIoEx(server.get(), &connect);
      DWORD ignored;
      GetOverlappedResult(server.get(), &connect, &ignored, TRUE);
      return false;
    }
    if (error != ERROR_PIPE_CONNECTED) return false;
  }
  ours = std::move(server);
  childs = std::move(client);
  return true;
}

// Reads one pipe overlapped into its sink; at most one read is pending.
struct PipeReader {
  HANDLE pipe = nullptr;
  OwnedHandle event;
  OVERLAPPED overlapped{};
  std::string buffer = std::string(kReadChunk, '\0');
  std::string* sink = nullptr;
  bool pending = false;
  bool open = true;
};

void take(PipeReader& r, DWORD n) {
  const std::size_t room = kCapturedStreamLimit - std::min(kCapturedStreamLimit, r.sink->size());
  r.sink->append(r.buffer.data(), std::min<std::size_t>(n, room));
}

// Starts the next read; false on a failure other than the pipe's end.
bool start_read(PipeReader& r) {
  r.overlapped = OVERLAPPED{};
  r.overlapped.hEvent = r.event.get();
  if (ReadFile(r.pipe, r.buffer.data(), kReadChunk, nullptr, &r.overlapped) || GetLastError() == ERROR_IO_PENDING) {
    r.pending = true;  // done or not, the event reports it
    return true;
  }
  if (GetLastError() == ERROR_BROKEN_PIPE) {
    r.open = false;
    return true;
  }
  return false;
}

// Collects a read whose event is set and starts the next one.
bool finish_read(PipeReader& r) {
  DWORD n = 0;
  r.pending = false;
  if (!GetOverlappedResult(r.pipe, &r.overlapped, &n, FALSE)) {
    if (GetLastError() == ERROR_BROKEN_PIPE) {
      r.open = false;
      return true;
    }
    return false;
  }
  take(r, n);
  return start_read(r);
}

// Ends a pending read, keeping the bytes it got before it was cancelled.
void cancel_read(PipeReader& r) {
  if (!r.pending) return;
  CancelIoEx(r.pipe, &r.overlapped);
  DWORD n = 0;
  if (GetOverlappedResult(r.pipe, &r.overlapped, &n, TRUE)) take(r, n);
  r.pending = false;
}

// Handle list for the child: only these handles are inherited.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::optional<CapturedOutput> run_captured(std::string_view program_path, const std::vector<std::string>& arguments,
                                           std::chrono::milliseconds time_limit) {
  OwnedHandle out_read, out_write, err_read, err_write;
  if (!make_output_pipe(out_read, out_write) || !make_output_pipe(err_read, err_write)) return std::nullopt;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!null_input) return std::nullopt;

  InheritList inherit({null_input.get(), out_write.get(), err_write.get()});
  if (!inherit.get()) return std::nullopt;

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = inherit.get();

  const std::vector<wchar_t> application = to_wide_nul(program_path);
  std::vector<wchar_t> command_line = to_wide_nul(build_command_line(program_path, arguments));
  PROCESS_INFORMATION info{};
  // The child shares this console, folder and environment.
  if (!CreateProcessW(application.data(), command_line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, nullptr, &startup.StartupInfo, &info))
    return std::nullopt;
  OwnedHandle process(info.hProcess);
  CloseHandle(info.hThread);
  // Only the child holds the write ends now, so its exit ends the pipes.
  out_write.reset();
  err_write.reset();
  null_input.reset();

  CapturedOutput result;
  result.process_id = info.dwProcessId;
  PipeReader readers[2];
  readers[0].pipe = out_read.get();
  readers[0].sink = &result.stdout_bytes;
  readers[1].pipe = err_read.get();
  readers[1].sink = &result.stderr_bytes;
  bool ok = true;
  for (PipeReader& r : readers) {
    r.event = OwnedHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ok = ok && r.event && start_read(r);
  }

  const ULONGLONG limit_ms = static_cast<ULONGLONG>(std::max<long long>(0, time_limit.count()));
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  bool process_ended = false;
  while (ok) {
    HANDLE waits[3];
    PipeReader* owners[3] = {};
    DWORD count = 0;
    for (PipeReader& r : readers) {
      if (!r.pending) continue;
      owners[count] = &r;
      waits[count++] = r.event.get();
    }
    if (count == 0 && process_ended) break;
    const DWORD process_slot = count;
    if (!process_ended) waits[count++] = process.get();
    // The clock is checked on every turn, not only when a wait runs out: a
    // child that never stops writing never lets a wait run out.
    const ULONGLONG now = GetTickCount64();
    if (!process_ended && now >= deadline) {
      // The time limit: end the child and keep what it printed so far.
      result.timed_out = true;
      TerminateProcess(process.get(), ERROR_TIMEOUT);
      WaitForSingleObject(process.get(), 5000);
      process_ended = true;
      continue;
    }
    if (process_ended && now >= deadline + kDrainGraceMs) break;  // a grandchild still writing; enough
    DWORD wait_ms = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
    if (process_ended) wait_ms = std::min(wait_ms, kDrainGraceMs);
    const DWORD got = WaitForMultipleObjects(count, waits, FALSE, wait_ms);
    if (got == WAIT_TIMEOUT) {
      if (process_ended) break;  // a grandchild keeps the pipes; enough
      continue;                  // the time limit, checked above
    }
    if (got >= WAIT_OBJECT_0 + count) {
      ok = false;
      break;
    }
    const DWORD index = got - WAIT_OBJECT_0;
    if (!process_ended && index == process_slot) {
      process_ended = true;
      continue;
    }
    ok = finish_read(*owners[index]);
  }
  for (PipeReader& r : readers) cancel_read(r);
  if (!ok) {
    TerminateProcess(process.get(), ERROR_READ_FAULT);
    return std::nullopt;
  }
  DWORD exit_code = 0;
  if (GetExitCodeProcess(process.get(), &exit_code) && exit_code != STILL_ACTIVE) result.exit_code = exit_code;
  return result;
}

std::string run_command_text(std::string_view program_path, const std::vector<std::string>& arguments,
                             std::chrono::milliseconds time_limit) {
  const auto captured = run_captured(program_path, arguments, time_limit);
  if (!captured) return "";
  return command_result_text(captured->stdout_bytes, captured->stderr_bytes);
}

std::string system_program_path(std::string_view file_name) {
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  std::string path = wide_to_string(folder, n);
  if (!path.empty() && path.back() != '\\') path += '\\';
  path += file_name;
  return path;
}

}  // namespace qv
