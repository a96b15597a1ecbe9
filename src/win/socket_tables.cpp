#include "win/socket_tables.h"

namespace qv {

std::vector<TcpSocketEntry> tcp_table_snapshot() { return {}; }
std::vector<UdpSocketEntry> udp_table_snapshot() { return {}; }

}  // namespace qv
