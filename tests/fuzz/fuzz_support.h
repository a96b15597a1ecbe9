// What every fuzz target shares: a check that ends the run with a message
// (libFuzzer keeps the input that broke it), the input as text, and the
// growth check that fuzz_support.cpp runs instead of fuzzing when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv::fuzz {

[[noreturn]] void check_failed(const char* condition, const char* file, int line);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The pieces of a text between the separators (empty pieces kept).
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace qv::fuzz

// A property the code under test must hold for every input.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::qv::fuzz::check_failed(#condition, __FILE__, __LINE__))
