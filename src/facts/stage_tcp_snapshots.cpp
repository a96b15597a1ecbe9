#include <chrono>
#include <thread>

#include "facts/collector_stages.h"
#include "facts/socket_snapshot_union.h"
#include "facts/software_inventory.h"
#include "facts/system_proxy_endpoints.h"
#include "win/socket_tables.h"

namespace qv {

namespace {

constexpr int kTcpSnapshots = 3;
constexpr std::chrono::milliseconds kSnapshotPause{180};

}  // namespace

// Which sockets exist and who owns them: the TCP table three times, 180 ms
// apart, so that short-lived connections are not missed, and the UDP table
// once; then what the system proxy points at.
void collect_socket_snapshots(Facts& facts) {
  TcpSnapshotUnion seen;
  for (int snapshot = 1; snapshot <= kTcpSnapshots; ++snapshot) {
    if (const auto rows = tcp_table_snapshot()) {
      add_tcp_snapshot(seen, *rows);
      ++facts.tcp_snapshots_read;
    }
    if (snapshot < kTcpSnapshots) std::this_thread::sleep_for(kSnapshotPause);
  }
  facts.tcp_connections = std::move(seen.rows);
  facts.udp_sockets = udp_table_snapshot();
  facts.tcp_listeners = next_listening_tcp(facts.tcp_connections);

  // Sets inventory_searched when the active system proxy has no owner: then
  // the installed software that could have set it is looked for.
  resolve_system_proxy_endpoints(facts);
  if (facts.proxy.inventory_searched) facts.proxy.inventory = search_software_inventory(facts.proxy.endpoints);
}

}  // namespace qv
