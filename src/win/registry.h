// Read-only registry access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

enum class RegRoot { LocalMachine, CurrentUser };

// An open key; owned by the caller, closed with reg_close_key.
struct RegKey {
  std::uintptr_t handle = 0;
};

std::optional<RegKey> reg_open_key(RegRoot root, std::string_view path);
void reg_close_key(RegKey key);

// Any value whose data fits in 4 bytes, little-endian; absent otherwise.
std::optional<std::uint32_t> reg_read_dword(RegKey key, std::string_view name);

// Text of a value (a DWORD as its decimal text); absent when missing.
std::optional<std::string> reg_read_string(RegKey key, std::string_view name);

// Subkey names in enumeration order.
std::vector<std::string> reg_enum_subkey_names(RegKey key);

// Value names with their texts in enumeration order (a REG_DWORD as its
// decimal text; data of 0 or 1,000,000 bytes and more as ""); values whose
// data cannot be read are left out.
std::vector<std::pair<std::string, std::string>> reg_enum_value_texts(RegKey key);

}  // namespace qv
