// SHA-256 (FIPS 180-4) of a byte string.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The eight 32-bit words of the final hash state, first word first.
std::array<std::uint32_t, 8> sha256_words(std::string_view bytes);

// The usual 64-digit lower-case hexadecimal digest.
std::string sha256_hex(std::string_view bytes);

}  // namespace qv
