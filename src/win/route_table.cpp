/*
 * Copies the system's forwarding tables into route rows, with one system call for each address
 * family and both results appended to the same list. Addresses become text on the way.
 */
#include "win/route_table.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <memory>

#include "win/sockaddr_convert.h"

namespace qv {

namespace {

struct MibTableFree {
  // The system allocates the table, so it has to go back through FreeMibTable rather than delete.
  void operator()(MIB_IPFORWARD_TABLE2* table) const { FreeMibTable(table); }
};

void append_family(ADDRESS_FAMILY family, std::vector<RouteEntry>& out) {
  MIB_IPFORWARD_TABLE2* raw = nullptr;
  const DWORD result = GetIpForwardTable2(family, &raw);
  // Owned from here: released however this function is left.
  const std::unique_ptr<MIB_IPFORWARD_TABLE2, MibTableFree> table(raw);
  if (result != NO_ERROR || !table) return;
  out.reserve(out.size() + table->NumEntries);
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPFORWARD_ROW2& row = table->Table[i];
    // The cast keeps the system's family number, so AddressFamily must use the AF_INET and
    // AF_INET6 values.
    out.push_back(RouteEntry{sockaddr_inet_text(row.DestinationPrefix.Prefix), sockaddr_inet_text(row.NextHop),
                             row.InterfaceIndex, row.Metric, static_cast<AddressFamily>(family),
                             row.DestinationPrefix.PrefixLength});
  }
}

}  // namespace

std::vector<RouteEntry> list_routes() {
  std::vector<RouteEntry> out;
  append_family(AF_INET, out);
  append_family(AF_INET6, out);
  return out;
}

}  // namespace qv
