// Process-level system facilities: console, environment, command line,
// processor count, UI language, the report file and the shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// SetConsoleOutputCP(65001); standard output to binary mode.
void console_init_utf8();

// Standard error is a console, or an MSYS/Cygwin pseudo-terminal pipe.
bool stderr_is_terminal();

// The variable's value when it exists with valid Unicode text.
std::optional<std::string> env_var(std::string_view name);

// The program's arguments, the program path first; an argument that is not
// valid Unicode is absent.
std::vector<std::optional<std::string>> command_line_arguments();

// Logical processors as GetSystemInfo reports them (0 when unknown).
std::uint32_t logical_processor_count();

// GetUserDefaultUILanguage.
std::uint16_t user_default_ui_language();

// The process's current directory; absent when it cannot be read.
std::optional<std::string> current_directory();

// Creates or truncates the file and writes all bytes. On failure returns the
// system's error description and removes a partly written file.
std::optional<std::string> write_whole_file(std::string_view path, std::string_view bytes);

// Starts System32's cmd with "/C", "start", "" and the file name, in the
// file's folder; not awaited, failures ignored.
void shell_open_file(std::string_view folder, std::string_view file_name);

// The program's process id.
std::uint32_t current_process_id();

}  // namespace qv
