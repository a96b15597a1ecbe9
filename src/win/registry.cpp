#include "win/registry.h"

namespace qv {

std::optional<RegKey> reg_open_key(RegRoot root, std::string_view path) {
  (void)root;
  (void)path;
  return std::nullopt;
}
void reg_close_key(RegKey key) { (void)key; }
std::optional<std::uint32_t> reg_read_dword(RegKey key, std::string_view name) {
  (void)key;
  (void)name;
  return std::nullopt;
}
std::optional<std::string> reg_read_string(RegKey key, std::string_view name) {
  (void)key;
  (void)name;
  return std::nullopt;
}
std::vector<std::string> reg_enum_subkey_names(RegKey key) {
  (void)key;
  return {};
}
std::vector<std::pair<std::string, std::string>> reg_enum_value_texts(RegKey key) {
  (void)key;
  return {};
}

}  // namespace qv
