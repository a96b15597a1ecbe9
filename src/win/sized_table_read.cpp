#include "win/sized_table_read.h"

namespace qv {

std::vector<std::uint8_t> read_sized_table(const SizedTableCall& call) {
  std::uint32_t size = 0;
  call(nullptr, size);
  std::vector<std::uint8_t> buffer;
  for (int attempt = 0; attempt <= kTableReadRetries && size != 0; ++attempt) {
    // A table that grew once is likely to grow again while it is read (a
    // busy host opens and closes connections all the time): a retry asks
    // for a quarter more than the size named, so a few new rows still fit.
    buffer.assign(attempt == 0 ? size : size + size / 4, 0);
    size = static_cast<std::uint32_t>(buffer.size());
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
