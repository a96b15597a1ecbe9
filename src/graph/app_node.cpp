/*
 * Builds the root node and its rows in the fixed sequence run by add_application_root. The steps
 * read context.facts and put rows, nodes and edges into the context; a row that leads somewhere
 * and its edge share the row id, which ties the edge to its starting row. The default-route steps
 * record the carrier routes in egress_ifindexes and selected_routes, while the proxy step records
 * resolved listener owners and queues their flows. Proxy settings pass through
 * configured_proxy_references and merge_proxy_endpoints before they are drawn. The downgrade of
 * the direct route has to follow both, because it rewrites what the IPv4 step drew only if the
 * proxy step found an owner.
 */
#include "graph/app_node.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "facts/adapter_assessment.h"
#include "graph/capture_owners.h"
#include "graph/egress_chain.h"
#include "graph/graph_model.h"
#include "graph/process_entities.h"
#include "graph/tun_node.h"
#include "util/dot_separator.h"
#include "util/ip_address.h"
#include "util/numbers.h"
#include "util/text_functions.h"
#include "util/unicode_text.h"
#include "util/url_text.h"
#include "win/system.h"

namespace qv {

namespace {

constexpr std::string_view kApp = node_id::kApp;
// The layer of the nodes a row of the applications node leads to.
constexpr std::int64_t kFirstLayer = 1;

// The array order is the order in which the variables are read, so it decides which spelling of a
// host is kept when two variables name the same endpoint.
constexpr std::array<std::string_view, 5> kProxyVariables = {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "FTP_PROXY",
                                                             "SOCKS_PROXY"};

// The pointer refers into the map held by facts, so it is valid only as long as that map is left
// unchanged. Null means that the interface has no assessment.
const AdapterAssessment* assessment_by_index(const Facts& facts, std::uint32_t if_index) {
  auto it = facts.adapter_assessments_by_if_index.find(if_index);
  return it == facts.adapter_assessments_by_if_index.end() ? nullptr : &it->second;
}

// An undecided assessment counts as false here and in is_carrier. Both can therefore be false for
// one adapter, and callers need a third outcome for an interface that is neither.
bool is_tunnel_like(const AdapterAssessment* a) { return assessment_is_tunnel_like(a).value_or(false); }
bool is_carrier(const AdapterAssessment* a) { return assessment_is_carrier(a).value_or(false); }

void add_app_row(GraphContext& context, std::string_view id, std::string_view k, std::string_view v,
                 std::string_view status, std::string_view meta, std::string_view role) {
  add_node_item(context, kApp, make_item(id, k, v, status, meta, role));
}

// Step 1: the node and the adapters that carry no selected route.
void add_app_node_and_inventory(GraphContext& context) {
  const Facts& facts = context.facts;
  add_node(context, kApp, "Applications", "outbound connections \u00b7 traffic paths first", node_kind::kSource, "", {},
           false);

  // Interfaces with a physical candidate are gathered first so that the loop can skip them with
  // one lookup. They belong to the route steps, not to the inventory.
  std::unordered_set<std::uint32_t> candidates;
  for (const PhysicalCandidate& c : facts.physical_candidates) candidates.insert(c.if_index);

  std::vector<NodeItem> rows;
  for (const Adapter& adapter : facts.adapters) {
    if (contains(adapter.friendly_name, "Loopback")) continue;
    // The adapter of the selected IPv4 route gets its own row in step 2, so listing it here would
    // show it twice.
    if (facts.egress.best_route_v4 && facts.egress.best_route_v4->if_index == adapter.if_index) continue;
    if (candidates.count(adapter.if_index)) continue;

    const AdapterAssessment* a = assessment_by_index(facts, adapter.if_index);
    // The three views are set in every branch below and point at literals or constants, so they
    // stay valid until the row and its meta text are built.
    std::string_view k, state, status;
    if (adapter.oper_up && is_tunnel_like(a)) {
      k = "tunnel", state = "available tunnel / no selected default route", status = status_text::kOk;
    } else if (adapter.oper_up) {
      // An adapter that holds a default route the system did not choose.
      const bool has_default_route = a && (a->has_default_route_v4 || a->has_default_route_v6);
      k = "adapter(up)", state = has_default_route ? "default route not selected" : "up / no default route",
      status = status_text::kOk;
    } else {
      k = "adapter", state = "disconnected", status = status_text::kDown;
    }
    std::string meta = dot_join({state, "ifIndex " + std::to_string(adapter.if_index)});
    // The assessment is appended to the text built so far, so an adapter without one still shows
    // its state and interface index.
    if (a) meta = dot_join({meta, "assessed " + a->role + " " + shortest_decimal(a->confidence)});
    rows.push_back(
        make_item("if-" + std::to_string(adapter.if_index), k, adapter.friendly_name, status, meta, row_role::kProp));
  }
  // With nothing left to list, no inventory row is added, so a count of 0 is never shown.
  if (rows.empty()) return;

  // The row shows the number of adapters, so it must be built before rows is moved into the detail
  // below; afterwards the size could no longer be relied on. Three adapters left over give one row
  // with the value 3 and three entries in its detail.
  NodeItem inventory = make_item(app_row::kAdapterInventory, "other adapters", std::to_string(rows.size()), "",
                                 "collapsed inventory \u00b7 not a traffic hop", row_role::kProp);
  inventory.detail = ItemDetail{"Other adapters", "inventory only \u00b7 not current traffic-path hops",
                                std::string(detail_kind::kAdapter), "", std::move(rows)};
  add_node_item(context, kApp, std::move(inventory));
}

// Whether the IPv4 egress adapter is assessed a carrier.
bool egress_is_carrier(const Facts& facts) {
  const EgressFacts& egress = facts.egress;
  // Without an egress adapter the answer is false, and the short circuit keeps the null adapter
  // from being dereferenced.
  return egress.adapter && is_carrier(assessment_by_index(facts, egress.adapter->if_index));
}

// Step 2: the selected IPv4 default route.
void add_ipv4_default_route(GraphContext& context) {
  const Facts& facts = context.facts;
  const EgressFacts& egress = facts.egress;
  // Without a selected IPv4 route there is no default row at all, and downgrade_direct_route later
  // checks for that.
  if (!egress.best_route_v4) return;
  const std::uint32_t if_index = egress.best_route_v4->if_index;

  if (!egress.tunnel_like) {
    // An egress that is neither tunnel-like nor an assessed carrier gets a warning row without an
    // edge, since nothing shows what lies behind it. The role is quoted in the meta text, or
    // "unknown" when there is no assessment.
    if (!egress_is_carrier(facts)) {
      const std::string role = egress.assessment ? egress.assessment->role : "unknown";
      add_app_row(context, app_row::kDefault, "default?", egress.adapter_name, status_text::kWarn,
                  dot_join({"selected OS route", "adapter role " + role + "; not labelled direct/physical"}),
                  row_role::kProp);
      return;
    }
    // The public echo is an active probe, not an observed connection.
    const std::optional<EgressChainIds> ids =
        add_egress_chain(context, if_index, egress.ipv4_gateway, AddressFamily::IPv4, {});
    // The chain is drawn before the row. If it yields no ids, the step stops here, so no outgoing
    // row is left without a target and the interface is not recorded as an egress.
    if (!ids) return;
    add_app_row(context, app_row::kDefault, "default", egress.adapter_name, status_text::kOk,
                "selected route \u00b7 assessed carrier", row_role::kOut);
    add_or_raise_edge(context, kApp, app_row::kDefault, ids->nic_id, edge_kind::kMain, 1.0, "OS selected default route",
                      false);
    // Recorded only after the chain, row and edge exist. The key is made of interface index,
    // family and gateway: interface 12 gives "12|IPv4|" followed by the gateway text, which is
    // empty when the egress names none. The IPv6 step builds its key in the same shape, so both
    // families can share the set.
    context.egress_ifindexes.insert(if_index);
    context.selected_routes.insert(std::to_string(if_index) + "|IPv4|" + egress.ipv4_gateway);
    return;
  }

  // The score belongs to the adapter's role and goes to the tunnel node; 0.7 stands in when there
  // is no assessment. The edge from the applications node gets 1.0 instead, because the route
  // selection itself is known.
  const double confidence = egress.assessment ? egress.assessment->confidence : 0.7;
  std::string signals = "Find-NetRoute default egress + adapter assessment";
  if (egress.assessment && !egress.assessment->reasons.empty()) {
    const auto& reasons = egress.assessment->reasons;
    // At most three reasons are quoted to keep the evidence short. The minimum also keeps the end
    // iterator in range: five reasons give the first three, two give both.
    const std::vector<std::string> first(
        reasons.begin(), reasons.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(reasons.size(), 3)));
    signals = dot_join({signals, join(first, "; ")});
  }
  const std::string tun =
      add_tun_adapter_node(context, if_index, kFirstLayer,
                           {.label = "OS selected default route", .evidence = signals, .confidence = confidence});
  const std::string role = egress.assessment ? egress.assessment->role : "tunnel-like";
  add_app_row(context, app_row::kDefault, "default", egress.adapter_name, status_text::kOk,
              dot_join({"selected route", "adapter role " + role}), row_role::kOut);
  add_or_raise_edge(context, kApp, app_row::kDefault, tun, edge_kind::kMain, 1.0,
                    "OS selected default route (route selection confirmed; adapter role separately scored)", false);
  // Tracing starts from the tunnel node's id, so that node has to exist first. The depth passed is
  // the layer the node was drawn at.
  trace_capture_owners(context, tun, if_index, {.depth = kFirstLayer});
}

// Step 3: the selected IPv6 default route.
void add_ipv6_default_route(GraphContext& context) {
  const Facts& facts = context.facts;
  const EgressFacts& egress = facts.egress;
  // The cases below are tested in order: same interface as IPv4, tunnel, carrier, and last an
  // unclassified interface. Each one returns, so exactly one "IPv6 default" row is added at most.
  if (!egress.best_route_v6) return;
  const std::uint32_t if_index = egress.best_route_v6->if_index;
  // The adapter can be missing from the table. Then the name stays empty, no assessment is looked
  // up, and unless the interface is also the IPv4 one the route ends in the unclassified row.
  const Adapter* adapter = lookup_adapter_by_ifindex(facts.adapters, if_index);
  const AdapterAssessment* a = adapter ? assessment_by_index(facts, adapter->if_index) : nullptr;
  const bool tunnel = is_tunnel_like(a);
  const bool carrier = is_carrier(a);
  const std::string name = adapter ? adapter->friendly_name : std::string();
  const bool same = egress.best_route_v4 && egress.best_route_v4->if_index == if_index;
  const std::string route_key = std::to_string(if_index) + "|IPv6|" + egress.ipv6_gateway;
  // An answered public echo is an active probe, not an observed connection.
  auto chain = [&] { return add_egress_chain(context, if_index, egress.ipv6_gateway, AddressFamily::IPv6, {}); };

  if (same) {
    // This is a property row without an edge of its own, as the IPv4 step is the one that links
    // the applications node to this interface. Only the IPv6 chain behind a carrier is still
    // added.
    add_app_row(context, app_row::kDefaultV6, "IPv6 default", name, status_text::kOk,
                "same interface as IPv4 selected route", row_role::kProp);
    if (!tunnel && carrier) {
      chain();
      context.egress_ifindexes.insert(if_index);
      context.selected_routes.insert(route_key);
    }
    return;
  }
  if (tunnel) {
    const double confidence = a ? a->confidence : 0.7;
    const std::string tun = add_tun_adapter_node(context, if_index, kFirstLayer,
                                                 {.label = "OS selected IPv6 default route",
                                                  .evidence = "Find-NetRoute IPv6 default egress + adapter assessment",
                                                  .confidence = confidence});
    add_app_row(context, app_row::kDefaultV6, "IPv6 default", name, status_text::kOk, "selected IPv6 route",
                row_role::kOut);
    // The edge starts at the IPv6 row, not at the IPv4 one, so the later downgrade of the direct
    // route leaves it as a main edge.
    add_or_raise_edge(context, kApp, app_row::kDefaultV6, tun, edge_kind::kMain, 1.0, "OS selected IPv6 default route",
                      false);
    trace_capture_owners(context, tun, if_index, {.depth = kFirstLayer});
    return;
  }
  if (carrier) {
    const std::optional<EgressChainIds> ids = chain();
    // As for IPv4, a chain that yields no ids leaves neither a row nor a recorded route.
    if (!ids) return;
    add_app_row(context, app_row::kDefaultV6, "IPv6 default", name, status_text::kOk, "selected IPv6 route",
                row_role::kOut);
    add_or_raise_edge(context, kApp, app_row::kDefaultV6, ids->nic_id, edge_kind::kMain, 1.0,
                      "OS selected IPv6 default route", false);
    context.egress_ifindexes.insert(if_index);
    context.selected_routes.insert(route_key);
    return;
  }
  add_app_row(context, app_row::kDefaultV6, "IPv6 default", name, status_text::kWarn,
              "selected IPv6 route \u00b7 interface type unclassified", row_role::kProp);
}

// Step 4, one entry numbered `number`.
void add_configured_proxy(GraphContext& context, const MergedProxyEndpoint& proxy, std::size_t number) {
  // An entry ends in one of three ways: a local listener with an owner links to that process, a
  // remote endpoint gets a warning node, and a local endpoint without a usable listener gets a
  // failed node.
  const Facts& facts = context.facts;
  const std::string id = app_row::policy_row_id(number);
  const std::string sources = join(proxy.sources, " + ");
  // The schemes come before the endpoint only if there are some: HTTP and HTTPS on endpoint
  // proxy:8080 read "HTTP/HTTPS proxy:8080", and without a scheme the value is just "proxy:8080".
  const std::string value = (proxy.schemes.empty() ? std::string() : join(proxy.schemes, "/") + " ") + proxy.endpoint;

  const std::optional<TcpSocketEntry> listener = find_listener_for_endpoint(facts, proxy.host, proxy.port);
  // A process id of 0 names no owner that could be drawn, so such a listener is passed over and
  // the address tests below decide.
  if (listener && listener->pid != 0) {
    const std::uint32_t pid = listener->pid;
    const std::string evidence = sources + " configured endpoint + local listener owner";
    const std::string node = add_process_entity_node(
        context, pid, kFirstLayer, {.label = proxy.endpoint, .evidence = evidence, .confidence = 1.0});
    // Without a process node the entry is dropped before anything is recorded, so it neither adds
    // a row nor triggers the downgrade of the direct route.
    if (node.empty()) return;
    // A single id in this set is enough for downgrade_direct_route to act, so it is filled only on
    // this path and not for remote or dead endpoints.
    context.configured_owner_pids.insert(pid);
    context.configured_owner_endpoints.insert(proxy.endpoint);
    add_app_row(context, id, "proxy", value, status_text::kOk,
                dot_join({sources, "configured local endpoint; listener owner resolved"}), row_role::kOut);
    add_node_item(
        context, node,
        make_item("policy", "policy", sources, status_text::kOk, "application proxy policy entry", row_role::kProp));
    add_or_raise_edge(context, kApp, id, node, edge_kind::kPolicy, 1.0,
                      sources + " configured endpoint + listener owner", false);
    // Queues the owner for expand_flow_contexts, which runs after this whole builder. The path
    // starts with the owner itself, and the depth matches the layer of its node.
    record_flow_context(context, {.node_id = node,
                                  .pid_path = {pid},
                                  .endpoint = proxy.endpoint,
                                  .evidence = evidence,
                                  .depth = kFirstLayer,
                                  .confidence = 1.0,
                                  .pid = pid});
    return;
  }

  // Both node ids below are derived from the endpoint. The different prefixes keep a remote node
  // and a dead local one apart.
  const std::string slug = slug_identifier(proxy.endpoint);
  // An endpoint of this machine that nothing serves is dead, whether it is
  // written as a loopback address, the host name or an adapter address.
  if (!is_local_address(facts, proxy.host)) {
    const std::string target = "cfgproxy-" + slug;
    // Two endpoints that reduce to the same slug share one node. The node is added once, while
    // each entry still gets its own row and edge.
    if (!find_node(context, target)) {
      add_node(context, target, "Configured Proxy", "remote policy endpoint \u00b7 application dependent",
               node_kind::kCore, status_text::kWarn,
               {make_item("address", "addr", proxy.endpoint, status_text::kWarn,
                          "configured remote endpoint \u00b7 not actively probed", row_role::kAddr),
                make_item("policy", "policy", sources, "", "", row_role::kProp)},
               false);
    }
    add_app_row(context, id, "proxy?", value, status_text::kWarn,
                dot_join({sources, "configuration only; runtime use not observed"}), row_role::kOut);
    // The weight stays below 1.0 because only the setting is known here; no traffic to the
    // endpoint was seen.
    add_or_raise_edge(context, kApp, id, target, edge_kind::kPolicy, 0.65, sources + " configuration only", false);
    return;
  }

  const std::string target = "cfgproxy-dead-" + slug;
  if (!find_node(context, target)) {
    add_node(context, target, "Configured Proxy", dot_join({sources, "local endpoint unavailable"}), node_kind::kCore,
             status_text::kFail,
             {make_item("address", "addr", proxy.endpoint, status_text::kFail,
                        "configured local endpoint has no TCP listener", row_role::kAddr)},
             false);
  }
  add_app_row(context, id, "proxy", value, status_text::kFail, dot_join({sources, "configured but unavailable"}),
              row_role::kOut);
  // The weight is 1.0 because the setting is certain; the final true flags the edge as failed,
  // matching the failed status of the node and the row.
  add_or_raise_edge(context, kApp, id, target, edge_kind::kPolicy, 1.0, sources + " configuration", true);
}

// Step 5: once a configured proxy has an owner, the OS default route is the
// direct (bypass) branch beside the policy.
void downgrade_direct_route(GraphContext& context) {
  // Without a resolved owner the default route stays the main path, even if remote or dead proxies
  // are configured.
  if (context.configured_owner_pids.empty()) return;
  for (GraphEdge& edge : context.edges) {
    // Only edges that start at the IPv4 default row are changed. They are edited in place, so
    // target and weight stay as the route step set them.
    if (edge.from != kApp || edge.fromItem != app_row::kDefault) continue;
    edge.kind = std::string(edge_kind::kAlt);
    edge.evidence = strip_leading_separators(
        dot_join({edge.evidence, "direct/bypass OS route; explicit local proxy policy resolved"}));
  }

  const Facts& facts = context.facts;
  const EgressFacts& egress = facts.egress;
  if (!egress.best_route_v4) return;
  // Only a drawn default route is renamed; a route whose chain could not be
  // drawn gets no row without an edge.
  const GraphNode* app = find_node(context, kApp);
  const bool has_default_row = app && std::any_of(app->items.begin(), app->items.end(),
                                                  [](const NodeItem& row) { return row.id == app_row::kDefault; });
  if (!has_default_row) return;
  // The row is replaced under the same id, so the edge that starts there stays attached. An egress
  // that is neither carrier nor tunnel-like matches no branch and keeps its "default?" warning
  // row.
  if (egress_is_carrier(facts)) {
    upsert_node_item(context, kApp, app_row::kDefault,
                     make_item(app_row::kDefault, "OS route", egress.adapter_name, status_text::kOk,
                               "direct/bypass branch \u00b7 also carrier transport for local proxy-core outbound "
                               "sockets",
                               row_role::kOut));
  } else if (egress.tunnel_like) {
    upsert_node_item(context, kApp, app_row::kDefault,
                     make_item(app_row::kDefault, "OS/TUN route", egress.adapter_name, status_text::kOk,
                               "direct/non-policy branch \u00b7 local proxy process may itself egress through this "
                               "tunnel",
                               row_role::kOut));
  }
}

// Step 6: the policies that are not drawn as endpoints.
void add_policy_rows(GraphContext& context) {
  const ProxySettings& proxy = context.facts.proxy;
  // The URL is shown without its user info, so that credentials written into it do not reach the
  // graph.
  if (!proxy.auto_config_url.empty())
    add_app_row(context, app_row::kPac, "PAC", url_without_user_info(proxy.auto_config_url), status_text::kWarn,
                "dynamic per-URL proxy policy; not expanded", row_role::kProp);
  if (proxy.auto_detect)
    add_app_row(context, app_row::kWpad, "WPAD", "enabled", status_text::kWarn, "dynamic auto-discovery; not expanded",
                row_role::kProp);
  // The bypass lists get an empty status, since they are plain settings and not a result that
  // could be good or bad.
  if (!proxy.proxy_override.empty())
    add_app_row(context, app_row::kProxyBypass, "WinINET bypass", proxy.proxy_override, "", "policy exception list",
                row_role::kProp);
  if (const std::optional<std::string> no_proxy = env_var("NO_PROXY"); no_proxy && !no_proxy->empty())
    add_app_row(context, app_row::kNoProxy, "NO_PROXY", *no_proxy, "", "environment bypass list", row_role::kProp);
}

}  // namespace

// The order of the sources matters beyond display: merging keeps the host spelling and endpoint
// text of the first reference it meets.
std::vector<ProxyEndpoint> configured_proxy_references(const Facts& facts) {
  std::vector<ProxyEndpoint> references;
  // The list is taken by value and its elements are moved out, so the strings of each temporary
  // parse result are not copied again.
  auto append = [&references](std::vector<ProxyEndpoint> found) {
    references.insert(references.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  };
  // The stored server text can remain while the system proxy is switched off, so it counts only
  // when the proxy is active.
  if (facts.proxy.system_proxy_active && !facts.proxy.proxy_server.empty())
    append(parse_proxy_endpoints(facts.proxy.proxy_server, "WinINET"));
  append(parse_proxy_endpoints(facts.proxy.winhttp_text, "WinHTTP"));
  for (std::string_view name : kProxyVariables) {
    const std::optional<std::string> value = env_var(name);
    if (value && !value->empty()) append(parse_proxy_endpoints(*value, "ENV:" + std::string(name)));
  }
  return references;
}

std::vector<MergedProxyEndpoint> merge_proxy_endpoints(const std::vector<ProxyEndpoint>& references) {
  std::vector<MergedProxyEndpoint> merged;
  // keys runs parallel to merged: the key at position n belongs to the entry at position n. Both
  // must grow together and neither may be reordered inside the loop.
  std::vector<std::string> keys;
  for (const ProxyEndpoint& reference : references) {
    // The scheme is not part of the key. "Proxy" and "proxy" on port 8080 both give "proxy|8080"
    // and become one entry, while port 8081 starts another.
    const std::string key = to_lower_unicode(reference.host) + "|" + std::to_string(reference.port);
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) {
      keys.push_back(key);
      MergedProxyEndpoint entry{reference.host, reference.endpoint, {reference.source}, {}, reference.port};
      if (!reference.scheme.empty()) entry.schemes.push_back(to_upper_unicode(reference.scheme));
      merged.push_back(std::move(entry));
      continue;
    }
    // The position of the key found is the position of its entry. Source and scheme are each added
    // only if new, so a setting repeated in two places does not repeat its label.
    MergedProxyEndpoint& entry = merged[static_cast<std::size_t>(found - keys.begin())];
    if (!list_contains_str(entry.sources, reference.source)) entry.sources.push_back(reference.source);
    if (!reference.scheme.empty()) {
      std::string scheme = to_upper_unicode(reference.scheme);
      if (!list_contains_str(entry.schemes, scheme)) entry.schemes.push_back(std::move(scheme));
    }
  }
  // Sorting has to wait until the loop is done, because it breaks the match between keys and
  // merged. It also makes the row numbers depend on the endpoints and not on which policy was read
  // first.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const MergedProxyEndpoint& a, const MergedProxyEndpoint& b) { return a.endpoint < b.endpoint; });
  return merged;
}

// The root node comes first because every later step adds rows to it. The downgrade needs the
// default row and edge as well as the owners found in the proxy loop, so it cannot move ahead of
// either.
void add_application_root(GraphContext& context) {
  add_app_node_and_inventory(context);
  add_ipv4_default_route(context);
  add_ipv6_default_route(context);
  const std::vector<MergedProxyEndpoint> proxies = merge_proxy_endpoints(configured_proxy_references(context.facts));
  // Row numbers start at 1 and follow the sorted endpoints: the first entry gets policy_row_id(1).
  for (std::size_t i = 0; i < proxies.size(); ++i) add_configured_proxy(context, proxies[i], i + 1);
  downgrade_direct_route(context);
  add_policy_rows(context);
}

}  // namespace qv
