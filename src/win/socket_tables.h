// The TCP and UDP tables with their owning processes.
#pragma once

#include <optional>
#include <vector>

#include "win/table_records.h"

namespace qv {

// One snapshot: IPv4 rows then IPv6 rows, in table order, addresses without
// scope, ports in host order. A table that grows between the size query and
// the read is read again with the size the system names (a few times at
// most); a family whose query fails contributes no rows. The TCP snapshot
// is absent when neither family's table could be read.
std::optional<std::vector<TcpSocketEntry>> tcp_table_snapshot();  // every state, with owner pids
std::vector<UdpSocketEntry> udp_table_snapshot();

}  // namespace qv
