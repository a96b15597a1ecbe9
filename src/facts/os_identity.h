// The OS name and the generation time of the run, composed from what the
// registry and the clock gave.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win/local_time.h"

namespace qv {

// The values of the CurrentVersion key that the OS name is made of.
struct OsVersionValues {
  std::optional<std::string> product_name;
  std::optional<std::string> edition_id;
  std::optional<std::string> current_build_number;
};

// "Microsoft {family} {edition}", or "" without a ProductName. The family is
// "Windows 11" for a build number of 22000 and more, else "Windows 10"; the
// edition is the ProductName without a leading "Windows 11 " or "Windows 10 ",
// trimmed, or the Chinese edition name of the EditionID when the UI language
// is Chinese (primary language 4).
std::string compose_os_name(const OsVersionValues& values, std::uint16_t ui_language);

// The Chinese name of an edition; absent for an EditionID not in the table
// (compared exactly, letter case included).
std::optional<std::string_view> chinese_edition_name(std::string_view edition_id);

}  // namespace qv
