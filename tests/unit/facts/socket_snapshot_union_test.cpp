// The union of the TCP snapshots and the listening rows taken from it.
#include "facts/socket_snapshot_union.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Takes each address next to its port, while TcpSocketEntry holds both addresses first, then
// state, pid and the two ports. Keep the reordering in step with the struct: the neighbouring
// integers convert silently if swapped.
TcpSocketEntry row(std::string local, std::uint16_t local_port, std::string remote, std::uint16_t remote_port,
                   std::uint32_t state, std::uint32_t pid) {
  return TcpSocketEntry{std::move(local), std::move(remote), state, pid, local_port, remote_port};
}

constexpr std::uint32_t kSynSent = 3;
constexpr std::uint32_t kTimeWait = 11;

// The key is pid, state, local address, local port, remote address and remote port, joined by "|".
// A bar keeps the fields apart even where an IPv6 address brings its own colons.
TEST(TcpSnapshotKey, PidStateAndBothEndsInDecimal) {
  EXPECT_EQ(tcp_snapshot_key(row("192.168.1.20", 50123, "1.1.1.1", 443, 5, 4312)),
            "4312|5|192.168.1.20|50123|1.1.1.1|443");
  // A zero pid or port is written as "0", so the key still has six fields.
  EXPECT_EQ(tcp_snapshot_key(row("::", 7890, "::", 0, 2, 0)), "0|2|::|7890|::|0");
}

TEST(TcpSnapshotUnion, RowsSeenAgainAreStoredOnceAndAChangedStateIsANewRow) {
  const TcpSocketEntry listen4 = row("127.0.0.1", 7890, "0.0.0.0", 0, kTcpStateListen, 4400);
  const TcpSocketEntry listen6 = row("::", 7890, "::", 0, kTcpStateListen, 4400);
  const TcpSocketEntry connecting = row("192.168.1.20", 50123, "1.1.1.1", 443, kSynSent, 4312);
  const TcpSocketEntry connected = row("192.168.1.20", 50123, "1.1.1.1", 443, kTcpStateEstablished, 4312);
  // Same ends as the connection above, but both the state and the pid differ, since the row now
  // belongs to pid 0.
  const TcpSocketEntry closing = row("192.168.1.20", 50123, "1.1.1.1", 443, kTimeWait, 0);
  const TcpSocketEntry short_lived = row("192.168.1.20", 50200, "8.8.8.8", 53, kTcpStateEstablished, 900);

  TcpSnapshotUnion seen;
  add_tcp_snapshot(seen, {listen4, connecting, listen6});
  add_tcp_snapshot(seen, {listen4, connected, short_lived, listen6});
  add_tcp_snapshot(seen, {listen4, closing, listen6});
  // Rows stand in the order they were first seen: three from the first snapshot, two new ones from
  // the second and one from the third.
  EXPECT_EQ(seen.rows,
            (std::vector<TcpSocketEntry>{listen4, connecting, listen6, connected, short_lived, closing}));
  EXPECT_EQ(seen.keys.size(), 6u);
}

TEST(TcpSnapshotUnion, RowsDifferingInOneFieldAreDistinctAndRepeatsWithinOneSnapshotDrop) {
  const TcpSocketEntry base = row("10.0.0.2", 1000, "10.0.0.1", 80, kTcpStateEstablished, 7);
  // Six copies for the six fields of a row; each gets exactly one change below, so a field left
  // out of the key would merge its variant with the base row.
  std::vector<TcpSocketEntry> variants(6, base);
  variants[0].pid = 8;
  variants[1].state = kSynSent;
  variants[2].local_address = "10.0.0.3";
  variants[3].local_port = 1001;
  variants[4].remote_address = "10.0.0.9";
  variants[5].remote_port = 81;
  // The base row appears twice in one snapshot, so eight rows go in and seven are kept.
  std::vector<TcpSocketEntry> snapshot = {base, base};
  snapshot.insert(snapshot.end(), variants.begin(), variants.end());

  TcpSnapshotUnion seen;
  add_tcp_snapshot(seen, snapshot);
  std::vector<TcpSocketEntry> expected = {base};
  expected.insert(expected.end(), variants.begin(), variants.end());
  EXPECT_EQ(seen.rows, expected);
}

TEST(ListeningRows, CopiesOfTheListenRowsOfBothFamiliesInOrder) {
  const std::vector<TcpSocketEntry> rows = {
      row("127.0.0.1", 7890, "0.0.0.0", 0, kTcpStateListen, 4400),
      row("192.168.1.20", 50123, "1.1.1.1", 443, kTcpStateEstablished, 4312),
      row("::", 7890, "::", 0, kTcpStateListen, 4400),
      row("0.0.0.0", 135, "0.0.0.0", 0, kTcpStateListen, 900),
  };
  // The state alone decides: row 1 is established and drops out, while loopback, IPv6 and wildcard
  // listeners all stay.
  EXPECT_EQ(next_listening_tcp(rows), (std::vector<TcpSocketEntry>{rows[0], rows[2], rows[3]}));
  EXPECT_TRUE(next_listening_tcp({}).empty());
}

}  // namespace
}  // namespace qv
