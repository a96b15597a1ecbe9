// Folder walks for the software inventory, and whole-file reads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Appends the full paths of files whose extension matches (ASCII case
// ignored) up to depth levels below folder (depth 1: the folder itself).
// Links and junctions are followed only while they lead to a place within
// the folder; one that leads out of it is neither walked nor listed.
void walk_files_by_extension(std::string_view folder, std::size_t depth,
                             const std::vector<std::string>& extensions,
                             std::vector<std::string>& out);
std::vector<std::string> find_files_by_extension(std::string_view folder, std::size_t depth,
                                                 const std::vector<std::string>& extensions);

// Full paths of the subfolders (links not followed).
std::vector<std::string> list_subdirectories(std::string_view folder);

// The whole file; absent when it cannot be opened or read.
std::optional<std::string> read_file_bytes(std::string_view path);

// The whole file when it is a regular file on disk of at most max_bytes;
// absent for a folder, a pipe or device, a larger file, and a file that
// cannot be opened or read.
std::optional<std::string> read_regular_file(std::string_view path, std::size_t max_bytes);

}  // namespace qv
