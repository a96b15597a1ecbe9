#include "win/file_search.h"

#include <windows.h>

#include <limits>
#include <optional>
#include <string>

#include "util/unicode_text.h"
#include "win/win_text.h"

namespace qv {

namespace {

// Walks stay in UTF-16: a name that is not valid Unicode still leads to its
// folder; only the paths handed out are converted (invalid units replaced).
std::wstring to_wide(std::string_view text) {
  const std::vector<wchar_t> units = to_wide_nul(text);
  return std::wstring(units.data(), units.size() - 1);
}

std::string to_text(const std::wstring& units) { return wide_to_string(units.data(), units.size()); }

std::wstring join(const std::wstring& folder, const wchar_t* name) {
  std::wstring out = folder;
  if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out += L'\\';
  out += name;
  return out;
}

bool is_dot_entry(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == L'\0') || (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

// A reparse point that names another place: a symbolic link or junction
// (name surrogates). Wine lists its links (Unix symbolic links) as reparse
// points without a tag; no reparse point of the system has the tag 0.
bool is_link_tag(DWORD reparse_tag) { return reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag); }

// A directory, not a symbolic link or junction.
bool is_plain_directory(DWORD attributes, DWORD reparse_tag) {
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  return !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !is_link_tag(reparse_tag);
}

// Lists a folder: calls visit(entry) for every entry but "." and "..", in
// the listing's order; false when the folder cannot be listed. The empty
// path names no folder (joined with "*" it would list the current one).
template <typename Visit>
bool list_folder(const std::wstring& folder, Visit&& visit) {
  if (folder.empty()) return false;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileExW(join(folder, L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (!is_dot_entry(entry.cFileName)) visit(entry);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return true;
}

// Whether the path, followed through links and junctions to its target, is
// a directory; false also when nothing can be read about it.
bool is_directory_followed(const std::wstring& path) {
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows links to their
  // target; no access rights are asked for, only metadata.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    const bool got = GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info);
    CloseHandle(file);
    if (got) return is_plain_directory(info.FileAttributes, info.ReparseTag);
  }
  // A file the system keeps open without sharing can still be looked at.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Where the path finally lies, links and junctions followed, in the
// system's normalized "\\?\" form; absent when that cannot be read (a
// target on a volume without a drive letter among them).
std::optional<std::wstring> final_path_of(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring out(MAX_PATH, L'\0');
  constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD units = GetFinalPathNameByHandleW(file, out.data(), static_cast<DWORD>(out.size()), kFlags);
  if (units >= out.size()) {  // too small: the size needed, its 0 unit included
    out.assign(units, L'\0');
    units = GetFinalPathNameByHandleW(file, out.data(), static_cast<DWORD>(out.size()), kFlags);
  }
  CloseHandle(file);
  if (units == 0 || units >= out.size()) return std::nullopt;
  out.resize(units);
  return out;
}

// The path is the folder or lies below it (letter case ignored, as the
// file system does).
bool is_within(const std::wstring& folder, const std::wstring& path) {
  if (folder.empty() || path.size() < folder.size()) return false;
  if (CompareStringOrdinal(path.data(), static_cast<int>(folder.size()), folder.data(), static_cast<int>(folder.size()),
                           TRUE) != CSTR_EQUAL)
    return false;
  return path.size() == folder.size() || folder.back() == L'\\' || path[folder.size()] == L'\\';
}

// The text after the last "." of a file name; none when the name has no
// ".", or its only "." comes first (".yaml"), or it is "..".
std::optional<std::wstring> extension_of(const wchar_t* name) {
  const std::wstring n(name);
  if (n == L"..") return std::nullopt;
  const std::size_t dot = n.rfind(L'.');
  if (dot == std::wstring::npos || dot == 0) return std::nullopt;
  return n.substr(dot + 1);
}

bool ascii_case_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool extension_wanted(const wchar_t* name, const std::vector<std::string>& extensions) {
  const auto extension = extension_of(name);
  if (!extension) return false;
  const std::u16string_view units(reinterpret_cast<const char16_t*>(extension->data()), extension->size());
  if (!is_valid_utf16(units)) return false;
  const std::string text = utf16_to_utf8(units);
  for (const std::string& wanted : extensions)
    if (ascii_case_equal(text, wanted)) return true;
  return false;
}

// root: where the searched folder finally lies; a link or junction is
// followed only to a place within it (absent: to none).
void walk(const std::wstring& folder, std::size_t depth, const std::vector<std::string>& extensions,
          const std::optional<std::wstring>& root, std::vector<std::string>& out) {
  if (depth == 0) return;
  list_folder(folder, [&](const WIN32_FIND_DATAW& entry) {
    const std::wstring path = join(folder, entry.cFileName);
    const auto leads_inside = [&] {
      const std::optional<std::wstring> target = final_path_of(path);
      return root && target && is_within(*root, *target);
    };
    // Only a reparse point can lead elsewhere; for every other entry the
    // listing's own attributes are the target's.
    const bool reparse = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (reparse && !leads_inside()) return;
    const bool directory =
        reparse ? is_directory_followed(path) : (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (directory) {
      walk(path, depth - 1, extensions, root, out);
      return;
    }
    if (!extension_wanted(entry.cFileName, extensions)) return;
    // Wine lists a link to a file as a plain file: where a match really
    // lies is looked up too (a file that cannot be opened stays listed).
    if (!reparse && root) {
      const std::optional<std::wstring> target = final_path_of(path);
      if (target && !is_within(*root, *target)) return;
    }
    out.push_back(to_text(path));
  });
}

}  // namespace

void walk_files_by_extension(std::string_view folder, std::size_t depth, const std::vector<std::string>& extensions,
                             std::vector<std::string>& out) {
  if (depth == 0) return;
  const std::wstring start = to_wide(folder);
  // The searched folder may itself be reached through a link (a redirected
  // profile folder): the walk stays within where it finally lies.
  const std::optional<std::wstring> root = start.empty() ? std::nullopt : final_path_of(start);
  walk(start, depth, extensions, root, out);
}

std::vector<std::string> find_files_by_extension(std::string_view folder, std::size_t depth,
                                                 const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  walk_files_by_extension(folder, depth, extensions, out);
  return out;
}

std::vector<std::string> list_subdirectories(std::string_view folder) {
  std::vector<std::string> out;
  const std::wstring wide_folder = to_wide(folder);
  // The listing's own entry type: links and junctions are not followed.
  list_folder(wide_folder, [&](const WIN32_FIND_DATAW& entry) {
    // For a reparse point the listing gives its tag in dwReserved0.
    if (is_plain_directory(entry.dwFileAttributes, entry.dwReserved0))
      out.push_back(to_text(join(wide_folder, entry.cFileName)));
  });
  return out;
}

namespace {

// Reads an open file to its end; none when a read fails or the file holds
// more than max_bytes (also when it grew past them while it was read).
std::optional<std::string> read_to_end(HANDLE file, std::size_t expected_size, std::size_t max_bytes) {
  std::string bytes;
  bytes.reserve(expected_size);
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(buffer, got);
    if (bytes.size() > max_bytes) return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> read_file_bytes(std::string_view path) {
  const std::wstring wide_path = to_wide(path);
  HANDLE file = CreateFileW(wide_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> bytes;
  // Only files on disk: a pipe or a device named by an outside path could
  // block the read forever.
  if (GetFileType(file) == FILE_TYPE_DISK) {
    LARGE_INTEGER size{};
    const bool sized = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (1ll << 31);
    bytes = read_to_end(file, sized ? static_cast<std::size_t>(size.QuadPart) : 0,
                        std::numeric_limits<std::size_t>::max());
  }
  CloseHandle(file);
  return bytes;
}

std::optional<std::string> read_regular_file(std::string_view path, std::size_t max_bytes) {
  const std::wstring wide_path = to_wide(path);
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all.
  HANDLE file = CreateFileW(wide_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> bytes;
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && GetFileSizeEx(file, &size) && size.QuadPart >= 0 &&
      static_cast<unsigned long long>(size.QuadPart) <= max_bytes) {
    bytes = read_to_end(file, static_cast<std::size_t>(size.QuadPart), max_bytes);
  }
  CloseHandle(file);
  return bytes;
}

}  // namespace qv
