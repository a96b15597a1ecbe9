/*
 * Lists the running processes from a system snapshot and looks up one process's image path and
 * command line by pid. The lookup opens the process with limited query rights and lends that
 * handle to two helpers; a helper that fails gives "", so only a failed open makes the result
 * absent. The command line comes from a single system query, and the process's own memory is read
 * just when that query class is unknown. Handles sit in an owner that closes them on every return.
 */
#include "win/processes.h"

#include <windows.h>
#include <winternl.h>
#include <tlhelp32.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "win/win_decode.h"
#include "win/win_text.h"

namespace qv {

namespace {

// 568 bytes is the 64-bit layout of the record, so a 32-bit build stops here.
static_assert(sizeof(PROCESSENTRY32W) == 568);

constexpr DWORD kQueryLimited = 0x1000;
static_assert(kQueryLimited == PROCESS_QUERY_LIMITED_INFORMATION);
// Counts the terminating null too: a path of 1024 units or more makes the query fail and gives "".
constexpr DWORD kImagePathUnits = 1024;
constexpr ULONG kCommandLineBytes = 65536;
constexpr PROCESSINFOCLASS kProcessCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);
constexpr NTSTATUS kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);

struct HandleClose {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleClose>;

OwnedHandle open_process(DWORD access, std::uint32_t pid) {
  HANDLE handle = OpenProcess(access, FALSE, pid);
  return OwnedHandle(handle);  // OpenProcess fails with null, never INVALID_HANDLE_VALUE
}

std::string image_path_of(HANDLE process) {
  std::vector<wchar_t> buffer(kImagePathUnits);
  DWORD units = kImagePathUnits;
  if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &units)) return {};
  // On success units is the length without the terminating null.
  return wide_to_string(buffer.data(), units < kImagePathUnits ? units : kImagePathUnits);
}

// Wine has no command-line information class (it answers
// STATUS_INVALID_INFO_CLASS): read the command line from the process
// parameters its PEB points to, through a handle that may read its memory.
std::string command_line_from_peb(std::uint32_t pid) {
  const OwnedHandle process = open_process(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, pid);
  if (!process) return {};
  PROCESS_BASIC_INFORMATION basic{};
  ULONG got = 0;
  if (NtQueryInformationProcess(process.get(), ProcessBasicInformation, &basic, sizeof basic, &got) < 0 ||
      !basic.PebBaseAddress)
    return {};
  // The addresses belong to the other process and cannot be dereferenced here; a partial copy
  // counts as a failure.
  const auto read = [&](const void* from, void* to, std::size_t size) {
    SIZE_T done = 0;
    return ReadProcessMemory(process.get(), from, to, size, &done) && done == size;
  };
  RTL_USER_PROCESS_PARAMETERS* parameters = nullptr;
  if (!read(reinterpret_cast<const BYTE*>(basic.PebBaseAddress) + offsetof(PEB, ProcessParameters), &parameters,
            sizeof parameters) ||
      !parameters)
    return {};
  UNICODE_STRING command{};
  if (!read(reinterpret_cast<const BYTE*>(parameters) + offsetof(RTL_USER_PROCESS_PARAMETERS, CommandLine), &command,
            sizeof command))
    return {};
  if (command.Length == 0 || !command.Buffer) return {};
  // Length counts bytes, not units: a Length of 20 gives 10 units, with no terminating null among
  // them.
  std::vector<wchar_t> units(command.Length / 2);
  if (!read(command.Buffer, units.data(), units.size() * sizeof(wchar_t))) return {};
  return wide_to_string(units.data(), units.size());
}

std::string command_line_of(HANDLE process, std::uint32_t pid) {
  std::vector<std::uint64_t> buffer(kCommandLineBytes / sizeof(std::uint64_t));  // aligned for the counted string
  ULONG got = 0;
  const NTSTATUS status =
      NtQueryInformationProcess(process, kProcessCommandLineInformation, buffer.data(), kCommandLineBytes, &got);
  // Only this status leads to the PEB; any other failure gives "".
  if (status == kStatusInvalidInfoClass) return command_line_from_peb(pid);
  if (status < 0) return {};
  const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  if (text->Length == 0 || !text->Buffer) return {};
  // The units lie in the buffer, after the counted string itself.
  const auto* begin = reinterpret_cast<const BYTE*>(buffer.data());
  const auto* units = reinterpret_cast<const BYTE*>(text->Buffer);
  // The bounds are checked before the text is decoded, so a pointer outside the buffer gives ""
  // instead of a stray read.
  if (units < begin || units + text->Length > begin + kCommandLineBytes) return {};
  return wide_to_string(text->Buffer, text->Length / 2);
}

}  // namespace

std::vector<ProcessEntry> snapshot_processes() {
  std::vector<ProcessEntry> out;
  HANDLE raw = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // This call reports failure as INVALID_HANDLE_VALUE, which the owner would take for a real
  // handle and close, so the test comes before ownership.
  if (raw == nullptr || raw == INVALID_HANDLE_VALUE) return out;
  const OwnedHandle snapshot(raw);
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(raw, &entry); more; more = Process32NextW(raw, &entry)) {
    const std::u16string_view name =
        units_before_nul(reinterpret_cast<const char16_t*>(entry.szExeFile), std::size(entry.szExeFile));
    out.push_back(ProcessEntry{wide_to_string(reinterpret_cast<const wchar_t*>(name.data()), name.size()), "", "",
                               entry.th32ProcessID});
  }
  return out;
}

std::optional<ProcessEntry> query_process_image(std::uint32_t pid) {
  const OwnedHandle process = open_process(kQueryLimited, pid);
  if (!process) return std::nullopt;
  ProcessEntry out;
  out.image_path = image_path_of(process.get());
  out.command_line = command_line_of(process.get(), pid);
  // The name is cut from the image path, so the path has to be filled in first.
  out.name = path_file_name(out.image_path);
  out.pid = pid;
  return out;
}

}  // namespace qv
