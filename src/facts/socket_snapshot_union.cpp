/*
 * Merges repeated reads of the TCP table by giving each row a text key and appending the row only
 * when its key is new.
 */
#include "facts/socket_snapshot_union.h"

namespace qv {

std::string tcp_snapshot_key(const TcpSocketEntry& row) {
  std::string key;
  key.reserve(row.local_address.size() + row.remote_address.size() + 32);
  key += std::to_string(row.pid);
  // Without separators, pid 12 in state 3 and pid 1 in state 23 would both begin with "123".
  key += '|';
  key += std::to_string(row.state);
  key += '|';
  key += row.local_address;
  key += '|';
  key += std::to_string(row.local_port);
  key += '|';
  key += row.remote_address;
  key += '|';
  key += std::to_string(row.remote_port);
  return key;
}

void add_tcp_snapshot(TcpSnapshotUnion& seen, const std::vector<TcpSocketEntry>& snapshot) {
  seen.keys.reserve(seen.keys.size() + snapshot.size());
  // Keys and rows grow together; a row stored without its key would be appended again by the next
  // snapshot.
  for (const TcpSocketEntry& row : snapshot)
    if (seen.keys.insert(tcp_snapshot_key(row)).second) seen.rows.push_back(row);
}

std::vector<TcpSocketEntry> next_listening_tcp(const std::vector<TcpSocketEntry>& rows) {
  std::vector<TcpSocketEntry> out;
  for (const TcpSocketEntry& row : rows)
    if (row.state == kTcpStateListen) out.push_back(row);
  return out;
}

}  // namespace qv
