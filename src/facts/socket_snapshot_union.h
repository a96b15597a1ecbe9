// The TCP table read several times: short-lived connections are easy to
// miss in one look, so the distinct rows of all snapshots are kept, in the
// order they were first seen.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "win/table_records.h"

namespace qv {

// "{pid}|{state}|{local address}|{local port}|{remote address}|{remote port}":
// two rows are the same socket in the same state when their keys are equal.
std::string tcp_snapshot_key(const TcpSocketEntry& row);

// The rows seen so far and their keys.
struct TcpSnapshotUnion {
  std::unordered_set<std::string> keys;
  std::vector<TcpSocketEntry> rows;  // first-seen order
};

// Appends the rows of one snapshot not seen before, in snapshot order. A
// connection that changed state since an earlier snapshot is a new row.
void add_tcp_snapshot(TcpSnapshotUnion& seen, const std::vector<TcpSocketEntry>& snapshot);

// Copies of the listening rows (state 2), in the same order.
std::vector<TcpSocketEntry> next_listening_tcp(const std::vector<TcpSocketEntry>& rows);

}  // namespace qv
