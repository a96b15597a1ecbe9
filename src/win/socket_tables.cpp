/*
 * Takes snapshots of the TCP and UDP tables for both address families and turns their raw rows
 * into entries with text addresses. A snapshot reads one byte buffer per family through
 * read_sized_table; for_each_row then copies the rows out one at a time, and a lambda converts
 * each row and appends it to the result. The buffers last no longer than the call, and nothing is
 * kept between snapshots.
 */
#include "win/socket_tables.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>

#include <cstddef>
#include <cstring>

#include "util/ip_address.h"
#include "win/sized_table_read.h"

namespace qv {

namespace {

// The table class decides the row layout, so these values must stay in step with the OWNER_PID
// structs used below.
static_assert(TCP_TABLE_OWNER_PID_ALL == 5 && UDP_TABLE_OWNER_PID == 1);
// The lambdas hand the raw Win32 status to read_sized_table untranslated, which works only while
// these pairs are equal.
static_assert(NO_ERROR == kTableCallOk && ERROR_INSUFFICIENT_BUFFER == kTableCallBufferTooSmall);

std::vector<std::uint8_t> read_tcp_table(ULONG family) {
  return read_sized_table([family](void* buffer, std::uint32_t& size) -> std::uint32_t {
    // DWORD and std::uint32_t are different types on Windows, so the size travels in and out
    // through a local.
    DWORD bytes = size;
    // FALSE asks for no sorting: rows come in the system's order.
    const DWORD status = GetExtendedTcpTable(buffer, &bytes, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    size = bytes;
    return status;
  });
}

std::vector<std::uint8_t> read_udp_table(ULONG family) {
  return read_sized_table([family](void* buffer, std::uint32_t& size) -> std::uint32_t {
    DWORD bytes = size;
    const DWORD status = GetExtendedUdpTable(buffer, &bytes, FALSE, family, UDP_TABLE_OWNER_PID, 0);
    size = bytes;
    return status;
  });
}

// Calls visit(row) for each row of a table laid out as Table (a DWORD count,
// then the rows at offsetof(Table, table)); rows past the bytes the call
// returned are not read.
template <typename Table, typename Row, typename Visit>
void for_each_row(const std::vector<std::uint8_t>& bytes, Visit visit) {
  constexpr std::size_t kRowsAt = offsetof(Table, table);
  // Also covers the empty buffer of a failed read, and keeps the copy of the count in bounds.
  if (bytes.size() < kRowsAt) return;
  DWORD count = 0;
  std::memcpy(&count, bytes.data(), sizeof count);
  // With 24-byte IPv4 TCP rows after a 4-byte count, 100 bytes hold (100 - 4) / 24 = 4 rows, so a
  // count of 6 visits 4.
  const std::size_t fit = (bytes.size() - kRowsAt) / sizeof(Row);
  const std::size_t rows = count < fit ? count : fit;
  for (std::size_t i = 0; i < rows; ++i) {
    Row row;
    // Copying avoids reading a Row in place from a byte buffer that holds no Row object.
    std::memcpy(&row, bytes.data() + kRowsAt + i * sizeof(Row), sizeof row);
    visit(row);
  }
}

std::string ipv4_text(DWORD address) {
  std::uint8_t b[4];
  std::memcpy(b, &address, sizeof b);  // network order: first byte first
  return format_ip(ipv4_from_bytes(b[0], b[1], b[2], b[3]));
}

std::string ipv6_text(const UCHAR (&address)[16]) {
  std::uint8_t b[16];
  std::memcpy(b, address, sizeof b);
  return format_ip(ipv6_from_bytes(b));  // the scope id is dropped
}

}  // namespace

std::optional<std::vector<TcpSocketEntry>> tcp_table_snapshot() {
  std::vector<TcpSocketEntry> out;
  // A table read gives at least its row count; an empty buffer is a failed read.
  const std::vector<std::uint8_t> v4 = read_tcp_table(AF_INET);
  const std::vector<std::uint8_t> v6 = read_tcp_table(AF_INET6);
  // One readable family is enough; a host without sockets gives an empty vector, not an absent
  // one.
  if (v4.empty() && v6.empty()) return std::nullopt;
  for_each_row<MIB_TCPTABLE_OWNER_PID, MIB_TCPROW_OWNER_PID>(v4, [&](const auto& row) {
    out.push_back(TcpSocketEntry{ipv4_text(row.dwLocalAddr), ipv4_text(row.dwRemoteAddr), row.dwState,
                                 row.dwOwningPid, port_from_table_field(row.dwLocalPort),
                                 port_from_table_field(row.dwRemotePort)});
  });
  for_each_row<MIB_TCP6TABLE_OWNER_PID, MIB_TCP6ROW_OWNER_PID>(v6, [&](const auto& row) {
    out.push_back(TcpSocketEntry{ipv6_text(row.ucLocalAddr), ipv6_text(row.ucRemoteAddr), row.dwState,
                                 row.dwOwningPid, port_from_table_field(row.dwLocalPort),
                                 port_from_table_field(row.dwRemotePort)});
  });
  return out;
}

std::vector<UdpSocketEntry> udp_table_snapshot() {
  std::vector<UdpSocketEntry> out;
  // The temporary buffer lives until the whole statement ends, so the rows stay readable during
  // the visit.
  for_each_row<MIB_UDPTABLE_OWNER_PID, MIB_UDPROW_OWNER_PID>(read_udp_table(AF_INET), [&](const auto& row) {
    out.push_back(UdpSocketEntry{ipv4_text(row.dwLocalAddr), row.dwOwningPid, port_from_table_field(row.dwLocalPort)});
  });
  for_each_row<MIB_UDP6TABLE_OWNER_PID, MIB_UDP6ROW_OWNER_PID>(read_udp_table(AF_INET6), [&](const auto& row) {
    out.push_back(UdpSocketEntry{ipv6_text(row.ucLocalAddr), row.dwOwningPid, port_from_table_field(row.dwLocalPort)});
  });
  return out;
}

}  // namespace qv
