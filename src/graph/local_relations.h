// The local processes a process hands its traffic to: the owners of the
// other end of its loopback TCP connections, and for a proxy core the local
// listeners its configured outbounds point at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "facts/facts.h"
#include "graph/graph_types.h"

namespace qv {

// The socket table as the relations read it, built once per graph build:
// the established connections by owner and by port pair, the ports each
// process listens on; the connections toward this machine and each core's
// route labels by outbound name are worked out on first use.
struct LocalRelationIndex {
  // (local port << 16 | remote port, position in tcp_connections) of the
  // established connections, sorted.
  std::vector<std::pair<std::uint32_t, std::size_t>> by_ports;
  // pid -> positions of its established connections, in table order.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> established;
  // pid -> the ports it listens on.
  std::unordered_map<std::uint32_t, std::unordered_set<std::uint16_t>> listen_ports;
  // pid -> positions of its established connections toward this machine.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> local_sockets;
  // Per entry of core_infos: outbound name -> up to three distinct non-empty
  // route labels of the connections whose chains name it, first seen first.
  std::vector<std::optional<TextMap<std::vector<std::string>>>> core_chain_labels;
};

LocalRelationIndex index_local_relations(const Facts& facts);

// The successors of process `pid` under the flow's rule, sorted by target
// pid, then endpoint:
// - each established socket toward this machine that the process opened
//   leads to the owner of its other end ("live local TCP + reverse peer
//   owner", 1.0), else to the owner of the listener it reached ("live local
//   TCP + listener owner fallback", 0.96). A socket the process accepted (its
//   local port is one the process listens on) is inbound and leads nowhere;
// - for a proxy core, each configured outbound served by another local
//   process's listener joins the socket relation to that endpoint (" +
//   runtime-config hint") or, when the rule is empty, names no outbound or
//   names this one, is a relation of its own ("runtime-config local endpoint
//   + listener owner", 0.72) with the route labels of the controller's
//   connections through it.
// Process 0 and the process itself are never successors.
std::vector<LocalRelation> local_relations(const Facts& facts, LocalRelationIndex& index, std::uint32_t pid,
                                           std::string_view rule);

}  // namespace qv
