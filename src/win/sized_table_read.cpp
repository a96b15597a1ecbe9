#include "win/sized_table_read.h"

namespace qv {

std::vector<std::uint8_t> read_sized_table(const SizedTableCall& call) {
  std::uint32_t size = 0;
  call(nullptr, size);
  std::vector<std::uint8_t> buffer;
  for (int attempt = 0; attempt <= kTableReadRetries && size != 0; ++attempt) {
    buffer.assign(size, 0);
    const std::uint32_t status = call(buffer.data(), size);
    if (status == kTableCallOk) return buffer;
    if (status != kTableCallBufferTooSmall) break;
  }
  return {};
}

std::uint16_t port_from_table_field(std::uint32_t field) {
  // The first byte in memory (the low byte of the number) is the high byte
  // of the port.
  return static_cast<std::uint16_t>((field & 0xFF) << 8 | (field >> 8 & 0xFF));
}

}  // namespace qv
