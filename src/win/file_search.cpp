#include "win/file_search.h"

namespace qv {

void walk_files_by_extension(std::string_view folder, std::size_t depth, const std::vector<std::string>& extensions,
                             std::vector<std::string>& out) {
  (void)folder;
  (void)depth;
  (void)extensions;
  (void)out;
}
std::vector<std::string> find_files_by_extension(std::string_view folder, std::size_t depth,
                                                 const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  walk_files_by_extension(folder, depth, extensions, out);
  return out;
}
std::vector<std::string> list_subdirectories(std::string_view folder) {
  (void)folder;
  return {};
}
std::optional<std::string> read_file_bytes(std::string_view path) {
  (void)path;
  return std::nullopt;
}

}  // namespace qv
