// The topology graph's records and its working context.
//
// Every node, row and edge is created or changed through the constructors
// of graph/graph_model.h; builders never write `nodes`, `edges` or the rows
// of a node directly. Lookups by text take std::string_view (the maps use a
// transparent hash). Nothing is removed from any list, map or set during a
// run, and no output is produced by walking a hash map: lists keep insertion
// order and the maps serve lookups only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "facts/facts.h"
#include "probe/dns_query.h"
#include "util/address_family.h"

namespace qv {

// Vocabulary read by the report's graph view.
namespace node_kind {
inline constexpr std::string_view kSource = "source";
inline constexpr std::string_view kCore = "core";
inline constexpr std::string_view kTun = "tun";
inline constexpr std::string_view kNic = "nic";
inline constexpr std::string_view kGateway = "gw";
inline constexpr std::string_view kIsp = "isp";
inline constexpr std::string_view kRemote = "remote";
inline constexpr std::string_view kKep = "kep";
}  // namespace node_kind

// Node ids that more than one builder names.
namespace node_id {
inline constexpr std::string_view kApp = "app";  // the applications node, root of every traffic path
}  // namespace node_id

// Ids of the applications node's rows; route_row_order_key sorts by them.
namespace app_row {
inline constexpr std::string_view kDefault = "default";       // the selected IPv4 default route
inline constexpr std::string_view kDefaultV6 = "default-v6";  // the selected IPv6 default route
inline constexpr std::string_view kPolicyPrefix = "policy-";  // "policy-{n}": the n-th configured proxy
inline constexpr std::string_view kAltPrefix = "alt-";        // other IPv4 routes
inline constexpr std::string_view kRoute6Prefix = "route6-";  // other IPv6 routes
inline constexpr std::string_view kAdapterInventory = "adapter-inventory";
inline constexpr std::string_view kAdapterPrefix = "adapter-";
inline constexpr std::string_view kPac = "pac";
inline constexpr std::string_view kWpad = "wpad";
inline constexpr std::string_view kProxyBypass = "proxy-bypass";
inline constexpr std::string_view kNoProxy = "no-proxy";
inline constexpr std::string_view kInterceptEvidence = "intercept-evidence";

inline std::string policy_row_id(std::size_t number) { return std::string(kPolicyPrefix) + std::to_string(number); }
}  // namespace app_row

// The adapter roles rows show are the assessment's: adapter_role in
// facts/adapter_assessment.h.

namespace detail_kind {
inline constexpr std::string_view kAdapter = "adapter";
inline constexpr std::string_view kSocket = "socket";
inline constexpr std::string_view kFlow = "flow";
inline constexpr std::string_view kDns = "dns";
}  // namespace detail_kind

namespace edge_kind {
inline constexpr std::string_view kMain = "main";
inline constexpr std::string_view kAlt = "alt";
inline constexpr std::string_view kPolicy = "policy";
inline constexpr std::string_view kPossible = "possible";
inline constexpr std::string_view kEvidence = "evidence";
inline constexpr std::string_view kKep = "kep";
}  // namespace edge_kind

namespace row_role {
inline constexpr std::string_view kOut = "out";    // starts an edge (named in fromItem)
inline constexpr std::string_view kAddr = "addr";  // address or probe row
inline constexpr std::string_view kProp = "prop";  // plain property
}  // namespace row_role

namespace status_text {
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kWarn = "WARN";
inline constexpr std::string_view kFail = "FAIL";
inline constexpr std::string_view kDown = "DOWN";
inline constexpr std::string_view kNone = "";
}  // namespace status_text

struct GraphLimits {
  std::uint64_t maxDepth = 10;        // deepest flow depth that may still be queued
  std::uint64_t maxNodes = 90;        // node count at which queuing and expansion stop
  std::uint64_t maxRepeatPerPid = 3;  // a pid is traced while it occurs fewer times in a path

  friend bool operator==(const GraphLimits&, const GraphLimits&) = default;
};

struct NodeItem;

// The drill-down of a row.
struct ItemDetail {
  std::string label;
  std::string sub;
  std::string kind;
  std::string status;
  std::vector<NodeItem> items;

  friend bool operator==(const ItemDetail&, const ItemDetail&);
};

// One row of a node.
struct NodeItem {
  std::string id;
  std::string k;
  std::string v;
  std::string status;
  std::string meta;
  std::string role;
  bool probe = false;  // the row reports an active probe of this run
  std::optional<ItemDetail> detail;

  friend bool operator==(const NodeItem&, const NodeItem&) = default;
};

inline bool operator==(const ItemDetail& a, const ItemDetail& b) {
  return a.label == b.label && a.sub == b.sub && a.kind == b.kind && a.status == b.status && a.items == b.items;
}

struct GraphNode {
  std::string id;
  std::string label;
  std::string sub;
  std::string kind;
  std::string status;
  bool sel = false;
  std::vector<NodeItem> items;
  std::optional<std::uint32_t> ifIndex;    // TUN adapter nodes
  std::optional<std::uint64_t> layer;      // TUN adapter and process entity nodes
  std::optional<std::uint32_t> processId;  // process entity nodes
  std::optional<std::string> layoutLane;   // the interception sidecar: "evidence"

  friend bool operator==(const GraphNode&, const GraphNode&) = default;
};

struct GraphEdge {
  std::string from;
  std::string fromItem;  // row id on the source node; may be empty
  std::string to;
  std::string kind;
  bool dead = false;  // created false; no builder sets it
  bool bad = false;
  double confidence = 0;  // always stored rounded to two decimals
  std::string evidence;

  friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

// One entry of the ping cache: the echo time (-1 without a reply) and
// whether the target answered.
struct PingCacheEntry {
  std::int64_t rtt_ms = -1;
  bool reachable = false;

  friend bool operator==(const PingCacheEntry&, const PingCacheEntry&) = default;
};

// A process with its sockets, cached per process id: the same record the
// collector keeps for proxy cores.
using ProcessProfile = ProcessSockets;

// One hop queued for the flow expansion.
struct FlowContext {
  std::string node_id{};                  // the node the flow continues from
  std::vector<std::uint32_t> pid_path{};  // processes already traversed, own process last
  std::string rule{};                     // proxy rule or route label; may be empty
  std::string endpoint{};                 // local endpoint that led here; may be empty
  std::string evidence{};
  std::int64_t depth = 0;
  double confidence = 0;
  std::uint32_t pid = 0;  // the process whose successors are traced

  friend bool operator==(const FlowContext&, const FlowContext&) = default;
};

// A flow as a builder hands it to a TUN or process entity node, to be
// merged into the node's "entry" row.
struct FlowEntry {
  std::string_view label{};
  std::string_view rule{};  // may be empty; TUN nodes are given none
  std::string_view evidence{};
  double confidence = 0;
};

// A logical flow merged into a TUN or process entity node's "entry" row.
struct MergedFlow {
  std::string key;  // "{label}|{rule}|{evidence}"
  std::string label;
  std::string rule;
  std::string evidence;
  double confidence = 0;

  friend bool operator==(const MergedFlow&, const MergedFlow&) = default;
};

// A capture by one proxy core shown under one node.
struct CaptureFlow {
  std::string key;  // "{route label}|{evidence}|{confidence}"
  std::string route_label;
  std::string evidence;
  double confidence = 0;

  friend bool operator==(const CaptureFlow&, const CaptureFlow&) = default;
};

// The flow that reached a captured node: its process (null when the flow
// has none), the captured node's depth, and the processes already traversed.
struct ReachingFlow {
  const ProcessProfile* profile = nullptr;
  std::int64_t depth = 0;
  std::vector<std::uint32_t> pid_path{};
};

// A proxy core attributed to a captured node or adapter.
struct CoreMatch {
  std::string evidence;
  std::string route_label;     // empty when unknown or from the scoring mode
  std::size_t core_index = 0;  // position in Facts::core_infos
  double confidence = 0;

  friend bool operator==(const CoreMatch&, const CoreMatch&) = default;
};

// One "/connections" entry of a core as the runtime ranking compares it:
// the process name and path it names, and its route label once asked for.
struct RuntimeConnection {
  std::string meta_name;
  std::string meta_path;
  std::optional<std::string> route_label;
};

// One successor process reached from a flow's process.
struct LocalRelation {
  std::string endpoint;
  std::string outbound_name;
  std::string outbound_type;
  std::string evidence;
  std::string chains;
  double confidence = 0;
  std::uint32_t target_pid = 0;

  friend bool operator==(const LocalRelation&, const LocalRelation&) = default;
};

// One relation context shown on a "local-pid-{pid}" row, across flows.
struct RelationContext {
  std::string key;  // "{endpoint}|{chains}|{evidence}"
  LocalRelation relation;
  std::string evidence;
  double confidence = 0;

  friend bool operator==(const RelationContext&, const RelationContext&) = default;
};

// One egress (interface, family, next hop) of a process's live sockets.
struct LiveRouteGroup {
  std::string label;                          // friendly name of the egress adapter; "" when unknown
  std::string next_hop;                       // "" for on-link or unknown; never "0.0.0.0" or "::"
  std::string role;                           // the adapter's assessed role; adapter_role::kUnknown without one
  std::vector<std::string> remote_endpoints;  // distinct, first seen first, at most 5
  std::vector<std::string> local_addresses;   // distinct, first seen first, at most 3
  std::string evidence;
  double confidence = 0;
  std::uint64_t socket_count = 0;
  double weight = 1.0;
  std::uint32_t if_index = 0;
  AddressFamily family = AddressFamily::IPv4;
  bool tunnel_like = false;
  bool carrier = false;

  friend bool operator==(const LiveRouteGroup&, const LiveRouteGroup&) = default;
};

// The nodes of one egress chain; the gateway id is empty for a gateway-less
// route and the ISP id empty without an Internet hop.
struct EgressChainIds {
  std::string nic_id;
  std::string gateway_id;
  std::string isp_id;

  friend bool operator==(const EgressChainIds&, const EgressChainIds&) = default;
};

// Hash for text-keyed maps that also accepts std::string_view lookups.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The working state of one graph build. Main creates it (facts, limits,
// wlan_text), the prewarm fills the two caches, build_topology fills the
// rest, and the renderer reads it.
struct GraphContext {
  explicit GraphContext(const Facts& f) : facts(f) {}

  const Facts& facts;
  std::string wlan_text;  // output of "netsh wlan show interfaces"
  GraphLimits limits;

  std::vector<GraphNode> nodes;
  TextMap<std::size_t> node_index;  // id -> position in nodes
  std::vector<GraphEdge> edges;
  TextMap<std::size_t> edge_index;  // "{from}|{fromItem}|{to}" -> position in edges

  // Flow queue and process entities.
  std::vector<FlowContext> flow_contexts;  // appended at the end, consumed in order
  TextSet flow_context_keys;               // "{node id}|{kind}|{rule}"
  TextMap<std::string> entity_nodes;       // "{layer}|{pid}" -> entity node id
  std::unordered_set<std::uint32_t> entity_pids;
  TextMap<std::string> tun_nodes;                   // "{layer}|{ifIndex}" -> TUN node id
  TextMap<std::vector<MergedFlow>> process_flows;   // node id -> merged flows
  TextMap<std::vector<MergedFlow>> tun_flows;       // TUN node id -> merged flows
  TextMap<std::vector<CaptureFlow>> capture_flows;  // "{node id}|{pid}" -> captures
  std::unordered_map<std::uint32_t, ProcessProfile> process_profiles;

  // Egress chains.
  std::unordered_map<std::uint32_t, std::string> nic_nodes;  // ifIndex -> NIC node id
  TextMap<std::string> gateway_nodes;                        // "{ifIndex}|{family label}|{gateway}" -> gateway node id
  TextMap<std::string> isp_nodes;  // route key or "{ifIndex}|{family label}|DIRECT" -> ISP node id

  // Probe caches.
  TextMap<DnsProbeResult> dns_cache;   // resolver text -> answer
  TextMap<PingCacheEntry> ping_cache;  // target text -> echo

  // Live routes and remote endpoints.
  TextMap<std::string> remote_nodes;                                            // route key -> remote node id
  std::unordered_map<std::uint32_t, std::vector<LiveRouteGroup>> route_groups;  // pid -> groups
  // pid -> positions of its rows in Facts::tcp_connections, built on first use.
  std::optional<std::unordered_map<std::uint32_t, std::vector<std::size_t>>> tcp_rows_by_pid;
  // Per core, in core_infos order: its "/connections" entries, read once on first use.
  std::optional<std::vector<std::vector<RuntimeConnection>>> runtime_connections;

  // Flow-expansion bookkeeping.
  TextMap<std::vector<RelationContext>> relation_contexts;  // "{node id}|local-pid-{pid}"
  TextSet local_relation_keys;
  TextSet route_relation_keys;

  // Selected routes and configured proxy owners.
  std::unordered_set<std::uint32_t> egress_ifindexes;
  TextSet selected_routes;  // "{ifIndex}|IPv4|{gateway}" / "{ifIndex}|IPv6|{gateway}"
  std::unordered_set<std::uint32_t> configured_owner_pids;
  TextSet configured_owner_endpoints;
};

// The document's "interception" object.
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

  friend bool operator==(const InterceptionSummary&, const InterceptionSummary&) = default;
};

struct GraphDocument {
  double version = 5.2;
  std::string profile = "general-fit-flow-first-entity-compact";
  std::string evidenceModel =
      "entity-level topology; same PID+layer merged; strong-evidence proxy scoring with common-app "
      "negative prior; multi-snapshot runtime sockets/routes; adapter/PnP identity; interception "
      "corroboration";
  InterceptionSummary interception;
  std::uint64_t tcpSnapshots = 3;  // the TCP snapshots that returned a table
  GraphLimits limits;
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
};

}  // namespace qv
