/*
 * Reads keys and values through the Win32 registry calls. A key is opened once, its handle is
 * passed by value to the readers and enumerators, and the caller closes it at the end. These
 * functions fetch the type and the bytes, while separate decoders turn them into numbers or text.
 * Failures show as an absent result or a shorter list, without an error code.
 */
#include "win/registry.h"

#include <windows.h>

#include <vector>

#include "win/registry_values.h"
#include "win/win_text.h"

namespace qv {

namespace {

constexpr REGSAM kKeyRead = 0x20019;
static_assert(kKeyRead == KEY_READ);
constexpr DWORD kSubkeyNameUnits = 512;
constexpr DWORD kValueNameUnits = 1024;

HKEY root_handle(RegRoot root) { return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
HKEY as_hkey(RegKey key) { return reinterpret_cast<HKEY>(key.handle); }

// Limits the view to the bytes the system reports as written, and to the buffer if the reported
// size is larger.
std::span<const std::uint8_t> bytes_of(const std::vector<BYTE>& data, DWORD size) {
  return std::span<const std::uint8_t>(data.data(), size < data.size() ? size : data.size());
}

}  // namespace

std::optional<RegKey> reg_open_key(RegRoot root, std::string_view path) {
  const std::vector<wchar_t> wide_path = to_wide_nul(path);
  HKEY key = nullptr;
  if (RegOpenKeyExW(root_handle(root), wide_path.data(), 0, kKeyRead, &key) != ERROR_SUCCESS) return std::nullopt;
  return RegKey{reinterpret_cast<std::uintptr_t>(key)};
}

// RegKey is a plain copyable value, so closing one copy makes the others unusable; a zero handle
// is ignored.
void reg_close_key(RegKey key) {
  if (key.handle != 0) RegCloseKey(as_hkey(key));
}

std::optional<std::uint32_t> reg_read_dword(RegKey key, std::string_view name) {
  const std::vector<wchar_t> wide_name = to_wide_nul(name);
  std::vector<BYTE> data(4, 0);
  DWORD size = 4;
  // The type is not asked for, so a 4-byte REG_BINARY is read as a number as well. Longer data,
  // such as a REG_QWORD, fails here with ERROR_MORE_DATA.
  if (RegQueryValueExW(as_hkey(key), wide_name.data(), nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  return reg_dword_from_data(bytes_of(data, size));
}

std::optional<std::string> reg_read_string(RegKey key, std::string_view name) {
  const std::vector<wchar_t> wide_name = to_wide_nul(name);
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(as_hkey(key), wide_name.data(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  // A value that exists without data is an empty text, which differs from absent.
  if (size == 0) return std::string();
  std::vector<BYTE> data(size, 0);
  if (RegQueryValueExW(as_hkey(key), wide_name.data(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;  // also a value that grew since the size was asked for
  return reg_text_from_data(type, bytes_of(data, size));
}

std::vector<std::string> reg_enum_subkey_names(RegKey key) {
  std::vector<std::string> out;
  for (DWORD index = 0;; ++index) {
    wchar_t name[kSubkeyNameUnits];
    // Goes in as the buffer's capacity and comes out as the name's length, so it is set again for
    // each index.
    DWORD units = kSubkeyNameUnits;
    if (RegEnumKeyExW(as_hkey(key), index, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.push_back(wide_to_string(name, units < kSubkeyNameUnits ? units : kSubkeyNameUnits));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> reg_enum_value_texts(RegKey key) {
  std::vector<std::pair<std::string, std::string>> out;
  for (DWORD index = 0;; ++index) {
    wchar_t name[kValueNameUnits];
    DWORD units = kValueNameUnits;
    DWORD type = 0;
    DWORD size = 0;
    const LSTATUS first = RegEnumValueW(as_hkey(key), index, name, &units, nullptr, &type, nullptr, &size);
    // A name too long for the buffer hides only that value, not the ones
    // after it.
    if (first == ERROR_MORE_DATA) continue;
    if (first != ERROR_SUCCESS) break;
    std::string value_name = wide_to_string(name, units < kValueNameUnits ? units : kValueNameUnits);
    // 999,999 bytes are still read; 1,000,000 are not, though the name is kept.
    if (size == 0 || size >= kRegEnumDataLimit) {
      out.emplace_back(std::move(value_name), std::string());
      continue;
    }
    std::vector<BYTE> data(size, 0);
    // The first call replaced the capacity with the name's length without its null: for "Run" that
    // is 3, too small for the 4 units the second call writes.
    units = kValueNameUnits;
    if (RegEnumValueW(as_hkey(key), index, name, &units, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
      continue;  // changed or gone since the first call
    out.emplace_back(std::move(value_name), reg_text_from_data(type, bytes_of(data, size)));
  }
  return out;
}

}  // namespace qv
