// Reading a system table whose size is asked for first: the IP Helper
// socket tables. Pure, so the retry is tested natively; the Win32 calls
// come in as a function.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qv {

inline constexpr std::uint32_t kTableCallOk = 0;               // NO_ERROR
inline constexpr std::uint32_t kTableCallBufferTooSmall = 122;  // ERROR_INSUFFICIENT_BUFFER
// Data calls made again when the table grew after the size call.
inline constexpr int kTableReadRetries = 3;

// One call of the table function: a buffer of `size` bytes (null with size
// 0 for the size call); it sets `size` to what the table needs and returns
// the system's status.
using SizedTableCall = std::function<std::uint32_t(void* buffer, std::uint32_t& size)>;

// The size call, then the data call with a buffer of the size it asked for.
// A table that grew in between answers "buffer too small" with a new size:
// the data call is made again with that size and a quarter more, up to
// kTableReadRetries times. Empty when the size call asks for 0 bytes, when
// a call fails in any other way, or when the table outgrows every retry.
// The buffer is returned whole; the table's own row count says how much of
// it holds rows.
std::vector<std::uint8_t> read_sized_table(const SizedTableCall& call);

// A port field of a socket table row (the port in network byte order in its
// low 16 bits) as a number.
std::uint16_t port_from_table_field(std::uint32_t field);

}  // namespace qv
