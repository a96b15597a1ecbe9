/*
 * Turns an already collected Facts value into the page's detail sections, one builder function per
 * section. The table builders filter a list in Facts and format each entry as a row of text cells,
 * and the two proxy functions produce markup directly. detail_sections calls them in page order
 * and renders the tables through html_table. The builders share no state and leave Facts
 * unchanged, so they can be called in any order; only the process table asks the system for
 * something further.
 */
#include "report/detail_sections.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "facts/proxy_references.h"
#include "facts/selected_default_route.h"
#include "probe/probe_targets.h"
#include "report/inventory_rows.h"
#include "util/url_text.h"
#include "util/text_functions.h"
#include "util/unicode_text.h"
#include "win/adapter_lookup.h"
#include "win/processes.h"

namespace qv {

namespace {

std::string ok_fail(bool ok) { return ok ? "OK" : "FAIL"; }

// A route whose adapter is not found gives a null pointer here; the empty name lets its row still
// be shown.
std::string friendly_name_of(const Adapter* adapter) { return adapter ? adapter->friendly_name : std::string(); }

}  // namespace

HtmlTable adapters_table(const Facts& facts) {
  // The first braces hold the column headings, the second the still empty rows. Cells are matched
  // to headings by position only, so a new column needs both changed in the same place.
  HtmlTable table{{"State", "Name", "Desc", "Speed", "MAC"}, {}};
  for (const Adapter& adapter : facts.adapters) {
    table.rows.push_back({adapter.oper_up ? "UP" : "DOWN", adapter.friendly_name, adapter.description,
                          format_bitrate(adapter.transmit_link_speed), adapter.mac});
  }
  return table;
}

HtmlTable ip_configuration_table(const Facts& facts) {
  HtmlTable table{{"Interface", "ifIndex", "IPv4", "IPv6", "Gateway"}, {}};
  for (const Adapter& adapter : facts.adapters) {
    // An adapter with one address family stays. The test reads the raw lists, before
    // next_global_ipv6 is applied to the IPv6 cell.
    if (adapter.ipv4_addresses.empty() && adapter.ipv6_addresses.empty()) continue;
    table.rows.push_back({adapter.friendly_name, std::to_string(adapter.if_index),
                          ipv4_address_list_text(adapter),
                          join(next_global_ipv6(adapter.ipv6_addresses), ", "), join(adapter.gateways, ", ")});
  }
  return table;
}

HtmlTable dns_servers_table(const Facts& facts) {
  HtmlTable table{{"Interface", "DHCP", "DNS"}, {}};
  for (const Adapter& adapter : facts.adapters) {
    // Adapters that are down are left out, but one that is up without DNS servers still gets a
    // row.
    if (!adapter.oper_up) continue;
    table.rows.push_back({adapter.friendly_name, adapter.dhcp_enabled ? "Enabled" : "Disabled",
                          join(next_without_colon(adapter.dns_servers), ", ")});
  }
  return table;
}

HtmlTable default_routes_table(const Facts& facts, AddressFamily family) {
  HtmlTable table{{"ifIndex", "InterfaceAlias", "NextHop", "RouteMetric"}, {}};
  for (const RouteEntry& route : facts.routes) {
    if (route.family != family || !is_default_route(route, family)) continue;
    // The metric shown is the route's own; the interface metric is added only in
    // egress_selection_table.
    table.rows.push_back({std::to_string(route.if_index), friendly_name_of(find_adapter_for_route(facts.adapters, route)),
                          route.next_hop, std::to_string(route.metric)});
  }
  return table;
}

HtmlTable egress_selection_table(const Facts& facts) {
  HtmlTable table{{"Selected", "Effective", "Interface", "NextHop", "ifIndex"}, {}};
  // One route at most is the egress: on its interface and toward its gateway.
  const std::optional<std::size_t> selected = selected_default_route_v4(facts.routes, facts.egress);
  // The loop runs by index because selected is a position in facts.routes, skipped routes
  // included. When selected is empty, the comparison with i is false for every route and no row
  // gets the ">>" mark.
  for (std::size_t i = 0; i < facts.routes.size(); ++i) {
    const RouteEntry& route = facts.routes[i];
    if (route.family != AddressFamily::IPv4 || !is_default_route(route, AddressFamily::IPv4)) continue;
    const Adapter* adapter = find_adapter_for_route(facts.adapters, route);
    // Both metrics are widened before the addition so that large values cannot wrap at 32 bits. An
    // interface metric of 25 and a route metric of 10 give 35; without an adapter the route metric
    // stands alone as 10.
    const std::uint64_t effective =
        std::uint64_t{adapter ? adapter->ipv4_metric : 0} + std::uint64_t{route.metric};
    table.rows.push_back({selected == i ? ">>" : "", std::to_string(effective),
                          friendly_name_of(adapter), route.next_hop, std::to_string(route.if_index)});
  }
  // Sorting comes last because the mark depends on positions in facts.routes; by now it is part of
  // the row and moves with it. The stable sort keeps routes that compare equal in their original
  // order.
  std::stable_sort(table.rows.begin(), table.rows.end(),
                   [](const auto& a, const auto& b) { return cmp_rows_by_cols_1_4(a, b) < 0; });
  return table;
}

HtmlTable proxy_processes_table(const Facts& facts) {
  HtmlTable table{{"Name", "Id", "Path"}, {}};
  for (const ProcessEntry& process : facts.proxy_processes) {
    std::string path;
    // The path is queried while the table is built, so the process may have ended since the facts
    // were collected. A failed query leaves the path empty and keeps the row.
    if (const auto image = query_process_image(process.pid)) path = image->image_path;
    table.rows.push_back({process.name, std::to_string(process.pid), std::move(path)});
  }
  return table;
}

HtmlTable proxy_listening_ports_table(const Facts& facts) {
  HtmlTable table{{"Addr", "LocalPort", "Process"}, {}};
  for (const TcpSocketEntry& listener : facts.tcp_listeners) {
    // A listener belongs to a proxy when its pid matches one in proxy_processes. Each matching
    // listener gives a row, so a process with two ports appears twice.
    const bool proxy_owned = std::any_of(facts.proxy_processes.begin(), facts.proxy_processes.end(),
                                         [&](const ProcessEntry& p) { return p.pid == listener.pid; });
    if (!proxy_owned) continue;
    const auto owner = facts.processes_by_pid.find(listener.pid);
    // The name comes from the separate pid map, and a pid absent there is shown as "?".
    table.rows.push_back({listener.local_address, std::to_string(listener.local_port),
                          owner != facts.processes_by_pid.end() ? owner->second.name : std::string("?")});
  }
  return table;
}

HtmlTable gateway_reachability_table(const Facts& facts) {
  HtmlTable table{{"Gateway", "Family", "IfIndex", "Ping"}, {}};
  for (const GatewayProbe& probe : facts.gateway_probes) {
    table.rows.push_back({probe.gateway, probe.family, std::to_string(probe.if_index), probe.status});
  }
  return table;
}

HtmlTable internet_reachability_table(const Facts& facts) {
  const EgressFacts& egress = facts.egress;
  HtmlTable table{{"Dest", "Result", "Egress", "Src"}, {}};
  // Both family rows are written whatever the result, so a failed probe shows as FAIL instead of a
  // missing row.
  table.rows.push_back({std::string(probe_targets::kPublicProbeV4) + " (IPv4)", ok_fail(egress.internet_reachable_v4),
                        egress.ipv4_adapter_name, egress.ipv4_source});
  table.rows.push_back({std::string(probe_targets::kPublicProbeV6) + " (IPv6)", ok_fail(egress.internet_reachable_v6),
                        egress.ipv6_adapter_name, egress.ipv6_source});
  return table;
}

// The WinINET values, then one "Inventory" row per software inventory hit
// when the search ran.
std::string wininet_proxy_markup(const ProxySettings& proxy) {
  std::vector<KeyValue> pairs{{"ProxyEnable", proxy.proxy_enable ? "1" : "0"},
                              {"ProxyServer", mask_proxy_user_info(proxy.proxy_server)},
                              {"Override", proxy.proxy_override},
                              {"AutoConfigURL", url_without_user_info(proxy.auto_config_url)}};
  // These rows share one key, so pairs has to stay a list that permits duplicates.
  for (std::string& value : inventory_row_values(proxy)) pairs.push_back({kInventoryRowKey, std::move(value)});
  return key_value_block(pairs);
}

std::string winhttp_proxy_markup(const ProxySettings& proxy) {
  // Masking works on the raw text, before escaping can alter its characters. Escaping in turn
  // precedes the loop below, or the inserted "<br>" tags would be escaped too.
  const std::string escaped = html_escape(mask_proxy_user_info(proxy.winhttp_text));
  std::string out = "<div class=\"mono\">";
  // For example, "a\r\nb" becomes "a<br>b".
  for (const char c : escaped) {
    if (c == '\n') {
      out += "<br>";
    } else if (c != '\r') {
      out += c;
    }
  }
  out += "</div>";
  return out;
}

std::vector<ReportSection> detail_sections(const Facts& facts) {
  std::vector<ReportSection> sections;
  // The capacity equals the number of sections pushed below; it only saves reallocations and sets
  // no limit. Sections are added even when their table has no rows.
  sections.reserve(12);
  sections.push_back({"Adapters", html_table(adapters_table(facts))});
  sections.push_back({"IP configuration", html_table(ip_configuration_table(facts))});
  sections.push_back({"DNS servers", html_table(dns_servers_table(facts))});
  sections.push_back({"Default routes IPv4", html_table(default_routes_table(facts, AddressFamily::IPv4))});
  sections.push_back({"Default routes IPv6", html_table(default_routes_table(facts, AddressFamily::IPv6))});
  sections.push_back({"Egress selection (effective metric)", html_table(egress_selection_table(facts))});
  sections.push_back({"Proxy / tunnel / VPN processes", html_table(proxy_processes_table(facts))});
  sections.push_back({"Proxy listening ports", html_table(proxy_listening_ports_table(facts))});
  sections.push_back({"Gateway reachability", html_table(gateway_reachability_table(facts))});
  sections.push_back({"Internet reachability", html_table(internet_reachability_table(facts))});
  sections.push_back({"Windows proxy (WinINET)", wininet_proxy_markup(facts.proxy)});
  sections.push_back({"WinHTTP proxy", winhttp_proxy_markup(facts.proxy)});
  return sections;
}

}  // namespace qv
