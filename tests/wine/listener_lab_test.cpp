// The listener probes and the listener-discovery stage under Wine, against a
// SOCKS5 helper process (socks5_helper.exe) that the lab script started on a
// loopback port inside the namespace. QV_SOCKS5_PORT and QV_SOCKS5_PID say
// where it listens and which process it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "facts/collector_stages.h"
#include "facts/facts.h"
#include "probe/listener_probes.h"

namespace qv {
namespace {

std::uint32_t env_number(const char* name) {
  const char* value = std::getenv(name);
  return value ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : 0;
}

std::uint16_t helper_port() { return static_cast<std::uint16_t>(env_number("QV_SOCKS5_PORT")); }

// The helper's row of the real TCP table; pid 0 under Wine.
std::optional<TcpSocketEntry> helper_row(const std::vector<TcpSocketEntry>& rows) {
  for (const TcpSocketEntry& row : rows)
    if (row.state == kTcpStateListen && row.local_port == helper_port()) return row;
  return std::nullopt;
}

TEST(ListenerProbesUnderWine, TheHelperSpeaksSocks5AndNotHttpConnect) {
  ASSERT_NE(helper_port(), 0) << "QV_SOCKS5_PORT is not set";
  const TcpSocketEntry row{"127.0.0.1", "0.0.0.0", kTcpStateListen, 0, helper_port(), 0};
  EXPECT_TRUE(socks5_probe(row));
  EXPECT_TRUE(socks5_probe(TcpSocketEntry{"0.0.0.0", "0.0.0.0", kTcpStateListen, 0, helper_port(), 0}));
  EXPECT_EQ(http_connect_probe(row), std::nullopt);
}

TEST(ListenerProbesUnderWine, TheStageProbesAndScoresTheHelperByItsOwner) {
  // The helper's row as Windows reports it, with its owner's pid; the stage
  // looks the process up and probes it for real.
  ASSERT_NE(helper_port(), 0);
  const std::uint32_t pid = env_number("QV_SOCKS5_PID");
  ASSERT_NE(pid, 0u);
  const TcpSocketEntry row{"127.0.0.1", "0.0.0.0", kTcpStateListen, pid, helper_port(), 0};
  Facts facts;
  facts.tcp_listeners = {row};
  facts.tcp_connections = {row};
  facts.processes_by_pid[pid] = ProcessEntry{"qv_socks5_helper", "", "", pid};
  collect_listener_discovery(facts);
  ASSERT_EQ(facts.listener_assessments.size(), 1u);
  const ListenerAssessment& a = facts.listener_assessments[0];
  EXPECT_EQ(a.endpoint, "127.0.0.1:" + std::to_string(helper_port()));
  EXPECT_EQ(a.pid, pid);
  // "socks5_helper" reads as a generic proxy identity, and it answered.
  EXPECT_EQ(a.reasons, "SOCKS5 negotiation + generic proxy/vpn-like process identity (weak)");
  EXPECT_DOUBLE_EQ(a.score, 9);
  EXPECT_EQ(a.level, "candidate");
  ASSERT_EQ(facts.candidate_processes.size(), 1u);
  EXPECT_EQ(facts.candidate_processes[0].protocol_count, 1u);
}

// The real TCP table through the socket-snapshot stage, once the table
// query and that stage give rows: the helper's listener is there; under
// Wine its owner reads 0, and a listener without a known owner is no
// candidate (no probe, no assessment); with a real owner it is probed.
TEST(ListenerProbesUnderWine, TheRealTableThroughTheSnapshotStage) {
  Facts facts;
  collect_socket_snapshots(facts);
  if (facts.tcp_listeners.empty()) GTEST_SKIP() << "the tcp-snapshots stage gives no listeners in this build";
  const std::optional<TcpSocketEntry> row = helper_row(facts.tcp_listeners);
  ASSERT_TRUE(row.has_value()) << "the helper's listener is not in the TCP table";
  EXPECT_EQ(row->local_address, "127.0.0.1");
  std::printf("helper's owner in the TCP table: pid %u\n", static_cast<unsigned>(row->pid));
  collect_listener_discovery(facts);
  const ListenerAssessment* helper = nullptr;
  for (const ListenerAssessment& a : facts.listener_assessments)
    if (a.port == helper_port()) helper = &a;
  if (row->pid == 0) {
    EXPECT_EQ(helper, nullptr) << helper->reasons;
  } else {
    ASSERT_NE(helper, nullptr);
    EXPECT_TRUE(helper->reasons.starts_with("SOCKS5 negotiation")) << helper->reasons;
  }
}

}  // namespace
}  // namespace qv
