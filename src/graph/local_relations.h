// The local processes a process hands its traffic to: the owners of the
// other end of its loopback TCP connections, and for a proxy core the local
// listeners its configured outbounds point at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "facts/facts.h"
#include "graph/graph_types.h"

namespace qv {

// The socket table read once for every flow of a build: the established
// connections toward this machine by owner, all established connections by
// their port pair, the listening ports of each process, and for each proxy
// core the route labels of its controller's connections by outbound name.
struct LocalRelationIndex {
  // pid -> positions in tcp_connections of its established sockets whose
  // remote address is this machine, in table order.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> local_sockets;
  // (local port << 16 | remote port) -> positions of established sockets.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> by_ports;
  // pid -> the ports it listens on.
  std::unordered_map<std::uint32_t, std::unordered_set<std::uint16_t>> listen_ports;
  // Per entry of core_infos: outbound name -> up to three distinct non-empty
  // route labels of the connections whose chains name it, first seen first.
  std::vector<TextMap<std::vector<std::string>>> core_chain_labels;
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
std::vector<LocalRelation> local_relations(const Facts& facts, const LocalRelationIndex& index, std::uint32_t pid,
                                           std::string_view rule);

}  // namespace qv
