// The TCP and UDP tables with their owning processes.
#pragma once

#include <vector>

#include "win/table_records.h"

namespace qv {

// One snapshot: IPv4 rows then IPv6 rows; a family whose query fails
// contributes no rows.
std::vector<TcpSocketEntry> tcp_table_snapshot();
std::vector<UdpSocketEntry> udp_table_snapshot();

}  // namespace qv
