// The topology graph's records and its working context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "facts/facts.h"
#include "probe/dns_query.h"

namespace qv {

struct GraphLimits {
  std::uint64_t maxDepth = 10;
  std::uint64_t maxNodes = 90;
  std::uint64_t maxRepeatPerPid = 3;
};

struct NodeItem;

struct ItemDetail {
  std::string label;
  std::string sub;
  std::string kind;
  std::string status;
  std::vector<NodeItem> items;
};

struct NodeItem {
  std::string id;
  std::string k;
  std::string v;
  std::string status;
  std::string meta;
  std::string role;
  bool probe = false;
  std::optional<ItemDetail> detail;
};

struct GraphNode {
  std::string id;
  std::string label;
  std::string sub;
  std::string kind;
  std::string status;
  bool sel = false;
  std::vector<NodeItem> items;
  std::optional<std::uint32_t> ifIndex;
  std::optional<std::uint64_t> layer;
  std::optional<std::uint32_t> processId;
  std::optional<std::string> layoutLane;
};

struct GraphEdge {
  std::string from;
  std::string fromItem;
  std::string to;
  std::string kind;
  bool dead = false;
  bool bad = false;
  double confidence = 0;
  std::string evidence;
};

struct PingCacheEntry {
  std::int64_t rtt_ms = -1;
  bool reachable = false;
};

// The working state of one graph build, created by main.
struct GraphContext {
  explicit GraphContext(const Facts& f) : facts(f) {}

  const Facts& facts;
  std::string wlan_text;
  GraphLimits limits;

  std::vector<GraphNode> nodes;
  std::unordered_map<std::string, std::size_t> node_index;
  std::vector<GraphEdge> edges;
  std::unordered_map<std::string, std::size_t> edge_index;

  std::unordered_map<std::string, DnsProbeResult> dns_cache;
  std::unordered_map<std::string, PingCacheEntry> ping_cache;
};

struct InterceptionSummary {
  std::string level;
  std::string displayLevel;
  double score = 0;
  std::vector<std::string> signals;
  std::uint64_t proxyLikeListeners = 0;
  std::uint64_t proxyCandidateProcesses = 0;
  std::uint64_t protocolProxyListeners = 0;
  std::uint64_t protocolProxyProcesses = 0;
  std::uint64_t driverHits = 0;
  std::uint64_t serviceHits = 0;
  bool routeSourceMismatch = false;
};

struct GraphDocument {
  double version = 5.2;
  std::string profile = "general-fit-flow-first-entity-compact";
  std::string evidenceModel =
      "entity-level topology; same PID+layer merged; strong-evidence proxy scoring with common-app "
      "negative prior; multi-snapshot runtime sockets/routes; adapter/PnP identity; interception "
      "corroboration";
  InterceptionSummary interception;
  std::uint64_t tcpSnapshots = 3;
  GraphLimits limits;
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
};

}  // namespace qv
