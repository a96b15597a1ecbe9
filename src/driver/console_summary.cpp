/*
 * Turns the collected facts of a host into a plain-text report, appended section by section to one
 * string that the caller owns. Each section function reads the same constant Facts and writes its
 * own heading and lines, so sections share no state except the growing text. The col and joined
 * helpers pass text through console_text before it reaches that string. The process section also
 * asks the system again for image paths, so its output depends on the moment of printing as well
 * as on the facts.
 */
#include "driver/console_summary.h"

#include <algorithm>
#include <optional>

#include "driver/console_text.h"
#include "facts/proxy_references.h"
#include "facts/selected_default_route.h"
#include "probe/probe_targets.h"
#include "util/text_functions.h"
#include "util/unicode_text.h"
#include "util/url_text.h"
#include "win/adapter_lookup.h"
#include "win/processes.h"

namespace qv {

namespace {

// A value left-aligned in a column of `width` code points; longer values
// are printed whole.
std::string col(std::string_view text, std::size_t width) {
  // The padding is computed on what console_text returns, so a value whose length it changes still
  // fills the column correctly.
  return pad_right(console_text(text), width);
}

// Digits need no console_text. A number wider than the column pushes the rest of its line to the
// right instead of being cut.
std::string col(std::uint64_t number, std::size_t width) {
  return pad_right(std::to_string(number), width);
}

// The list becomes one string before console_text sees it, so the separators pass through it
// together with the values.
std::string joined(const std::vector<std::string>& texts) {
  return console_text(join(texts, ", "));
}

// Returns an empty string when no adapter matches the route. Callers pad the result, so the
// columns after a blank name stay in place.
std::string friendly_name_of(const Facts& facts, const RouteEntry& route) {
  const Adapter* adapter = find_adapter_for_route(facts.adapters, route);
  return adapter ? adapter->friendly_name : std::string();
}

// The heading and the rows repeat the same widths (6, 34, 15, 10), so a change to one needs the
// same change in the other. Adapters that are down are listed too, marked "[ ]".
void section_links(const Facts& facts, std::string& out) {
  print_section_heading("1. Physical links & tunnels", out);
  out += col("State", 6) + " " + col("Name", 34) + " " + col("MediaType", 15) + " " + col("Speed", 10) +
         " Description\n";
  for (const Adapter& adapter : facts.adapters) {
    out += col(adapter.oper_up ? "[x]" : "[ ]", 6) + " " + col(adapter.friendly_name, 34) + " " +
           col(media_type_name(adapter), 15) + " " + col(format_bitrate(adapter.transmit_link_speed), 10) + " " +
           console_text(adapter.description) + "\n";
  }
  out += "  [x] = Up   [ ] = Down\n";
}

void section_ip_config(const Facts& facts, std::string& out) {
  print_section_heading("2. IP config (IPv4 / public IPv6 / Gateway)", out);
  for (const Adapter& adapter : facts.adapters) {
    // An adapter with a gateway but no address of either family is left out completely.
    if (adapter.ipv4_addresses.empty() && adapter.ipv6_addresses.empty()) continue;
    out += "  " + console_text(adapter.friendly_name) + "  (ifIndex " + std::to_string(adapter.if_index) + ")\n";
    if (!adapter.ipv4_addresses.empty()) {
      std::vector<std::string> texts;
      texts.reserve(adapter.ipv4_addresses.size());
      for (const auto& [address, prefix] : adapter.ipv4_addresses) texts.push_back(address);
      out += "    IPv4      : " + joined(texts) + "\n";
    }
    // The filter runs after the adapter's name is written, so an adapter whose addresses are all
    // IPv6 ones that it drops still shows its name line, without an address line under it.
    const std::vector<std::string> global = next_global_ipv6(adapter.ipv6_addresses);
    if (!global.empty()) out += "    IPv6(glob): " + joined(global) + "\n";
    if (!adapter.gateways.empty()) out += "    Gateway   : " + joined(adapter.gateways) + "\n";
  }
}

// Adapters that are down are skipped here, unlike in section 1. An adapter that is up gets its row
// whether or not the filter leaves it a DNS server.
void section_dns(const Facts& facts, std::string& out) {
  print_section_heading("3. DNS servers", out);
  out += col("Interface", 34) + " " + col("DHCP", 10) + " DNS\n";
  for (const Adapter& adapter : facts.adapters) {
    if (!adapter.oper_up) continue;
    out += col(adapter.friendly_name, 34) + " " + col(adapter.dhcp_enabled ? "Enabled" : "Disabled", 10) + " " +
           joined(next_without_colon(adapter.dns_servers)) + "\n";
  }
}

// Who serves the active system proxy: the process of its first listening
// endpoint, or why none is named.
std::string system_proxy_owner_text(const ProxySettings& proxy) {
  if (!proxy.owner_name.empty()) return console_text(proxy.owner_name) + " (pid " + proxy.owner_pid + ")";
  // This test has to come before the search for a listening endpoint: any_of is false for an empty
  // list, so a proxy entry without a port would otherwise be reported as "no endpoint is
  // listening".
  if (proxy.endpoints.empty()) return "none found (no entry names a port)";
  const bool listening = std::any_of(proxy.endpoints.begin(), proxy.endpoints.end(),
                                     [](const SystemProxyEndpoint& endpoint) { return endpoint.listening; });
  // Reaching this line means there is at least one endpoint but no owner name. If one of two
  // endpoints listens, the text says that its process is not known; if neither does, it says that
  // nothing is listening.
  return listening ? "none found (the listening process is not known)" : "none found (no endpoint is listening)";
}

// What the software inventory found, when it ran: the count, then one line
// per hit.
void inventory_lines(const ProxySettings& proxy, std::string& out) {
  // A search that did not run prints nothing, which keeps it distinct from a search that ran and
  // found nothing.
  if (!proxy.inventory_searched) return;
  if (proxy.inventory.empty()) {
    out += "  Inventory     : none found\n";
    return;
  }
  out += "  Inventory     : " + std::to_string(proxy.inventory.size()) + " hit(s)\n";
  for (const InventoryHit& hit : proxy.inventory)
    out += "    " + console_text(hit.source) + "  " + console_text(hit.name) + "  " + console_text(hit.location) + "\n";
}

void section_wininet(const Facts& facts, std::string& out) {
  print_section_heading("4. Windows proxy (WinINET)", out);
  const ProxySettings& proxy = facts.proxy;
  // The explicit std::string is needed because both operands would otherwise be C strings, which
  // cannot be joined with +.
  out += std::string("  ProxyEnable   : ") + (proxy.proxy_enable ? "1" : "0") + "\n";
  // User information is masked before the text is prepared for the console, so a password in the
  // proxy entry does not appear in the report.
  out += "  ProxyServer   : " + console_text(mask_proxy_user_info(proxy.proxy_server)) + "\n";
  out += "  ProxyOverride : " + console_text(proxy.proxy_override) + "\n";
  out += "  AutoConfigURL : " + console_text(url_without_user_info(proxy.auto_config_url)) + "\n";
  out += std::string("  AutoDetect    : ") + (proxy.auto_detect ? "1" : "0") + "\n";
  // The condition is the active state of the system proxy, not the ProxyEnable value printed
  // above.
  if (proxy.system_proxy_active) out += "  Owner         : " + system_proxy_owner_text(proxy) + "\n";
  inventory_lines(proxy, out);
}

void section_winhttp(const Facts& facts, std::string& out) {
  print_section_heading("5. WinHTTP proxy", out);
  // The system command's own lines as it wrote them, each line end one line
  // feed, a proxy password in them "***", and no control character of the
  // text reaches the console.
  out += console_lines(mask_proxy_user_info(facts.proxy.winhttp_text));
}

// Routes come out in table order with their own metric, without the adapter's share. Section 6b
// adds that share and sorts, so its order and numbers can differ from these.
void default_route_lines(const Facts& facts, AddressFamily family, std::string& out) {
  for (const RouteEntry& route : facts.routes) {
    if (!is_default_route(route, family)) continue;
    out += "    ifIndex " + col(route.if_index, 4) + " " + col(friendly_name_of(facts, route), 34) + " " +
           col(route.next_hop, 16) + " metric " + std::to_string(route.metric) + "\n";
  }
}

void section_default_routes(const Facts& facts, std::string& out) {
  print_section_heading("6. Default routes", out);
  out += "  IPv4:\n";
  default_route_lines(facts, AddressFamily::IPv4, out);
  out += "  IPv6:\n";
  default_route_lines(facts, AddressFamily::IPv6, out);
}

// Without a route the line ends in "none", and the adapter name and gateway passed in are ignored.
void egress_line(std::string_view family, const std::optional<BestRoute>& route, const std::string& adapter_name,
                 const std::string& gateway, std::string& out) {
  out += "  ";
  out += family;
  out += " egress -> ";
  if (!route) {
    out += "none\n";
    return;
  }
  out += console_text(adapter_name) + " (ifIndex " + std::to_string(route->if_index) + ")  src " +
         console_text(route->source) + "  via " + console_text(gateway) + "\n";
}

void section_default_egress(const Facts& facts, std::string& out) {
  print_section_heading("6b. Default egress (effective metric, lower wins)", out);
  std::vector<DefaultRouteRow> rows = next_ipv4_default_egress(facts);
  // Equal metrics are ordered by interface index, and rows equal in both keep their table order.
  // For example, metric/index pairs 35/12, 25/20 and 35/7 are printed as 25/20, 35/7, 35/12. The
  // marker is already stored in each row, so it moves with its route.
  std::stable_sort(rows.begin(), rows.end(), [](const DefaultRouteRow& a, const DefaultRouteRow& b) {
    if (a.effective_metric != b.effective_metric) return a.effective_metric < b.effective_metric;
    return a.if_index < b.if_index;
  });
  for (const DefaultRouteRow& row : rows) {
    out += "    " + col(row.marker, 3) + " " + col(row.effective_metric, 6) + " " + col(row.adapter_name, 34) + " " +
           col(row.next_hop, 16) + " ifIndex " + std::to_string(row.if_index) + "\n";
  }
  // These two lines come from the stored best routes, not from the sorted rows above.
  const EgressFacts& egress = facts.egress;
  egress_line("IPv4", egress.best_route_v4, egress.adapter_name, egress.ipv4_gateway, out);
  egress_line("IPv6", egress.best_route_v6, egress.ipv6_adapter_name, egress.ipv6_gateway, out);
}

void section_proxy_processes(const Facts& facts, std::string& out) {
  print_section_heading("7. Proxy / Tunnel / VPN processes", out);
  if (facts.proxy_processes.empty()) {
    out += "  none found\n";
    return;
  }
  // A process whose image cannot be queried keeps its row, with the path left blank.
  for (const ProcessEntry& process : facts.proxy_processes) {
    // Asked again now: a process that has ended since collection shows "".
    const std::optional<ProcessEntry> image = query_process_image(process.pid);
    out += "  " + col(process.name, 28) + " " + col(process.pid, 8) + " " +
           console_text(image ? image->image_path : std::string()) + "\n";
  }
}

void section_listeners(const Facts& facts, std::string& out) {
  print_section_heading("8. Local listening ports (all owners; proxy scoring later)", out);
  if (facts.tcp_listeners.empty()) {
    out += "  none found\n";
    return;
  }
  for (const TcpSocketEntry& listener : facts.tcp_listeners) {
    // A pid that is absent from the process map prints "?" as its owner, so the listener itself is
    // still shown.
    const auto owner = facts.processes_by_pid.find(listener.pid);
    out += "  " + col(listener.local_address, 40) + " " + col(listener.local_port, 8) + " " + col(listener.pid, 8) +
           " " + (owner != facts.processes_by_pid.end() ? console_text(owner->second.name) : std::string("?")) + "\n";
  }
}

void section_gateways(const Facts& facts, std::string& out) {
  print_section_heading("9. Gateway reachability", out);
  for (const GatewayProbe& probe : facts.gateway_probes) {
    // A full IPv6 address takes 39 characters (eight groups of four digits and seven colons),
    // which is the width of the first column. Without probes the section is just its heading.
    out += "  " + col(probe.gateway, 39) + " " + col(probe.family, 6) + " ifIndex " + col(probe.if_index, 4) + " " +
           console_text(probe.status) + "\n";
  }
}

void section_internet(const Facts& facts, std::string& out) {
  print_section_heading("10. Internet reachability (IPv4 / IPv6)", out);
  const EgressFacts& egress = facts.egress;
  // The two addresses share one column: "223.5.5.5   IPv4", "2400:3200::1 IPv6".
  out += "  " + pad_right(probe_targets::kPublicProbeV4, 11) + " IPv4 : ";
  // print_ok_fail ends the line itself, so the egress details start on a new, indented line.
  print_ok_fail(egress.internet_reachable_v4, out);
  out += "      egress -> " + console_text(egress.ipv4_adapter_name) + "  src " + console_text(egress.ipv4_source) + "\n";
  out += "  " + pad_right(probe_targets::kPublicProbeV6, 11) + " IPv6 : ";
  print_ok_fail(egress.internet_reachable_v6, out);
  out += "      egress -> " + console_text(egress.ipv6_adapter_name) + "  src " + console_text(egress.ipv6_source) + "\n";
}

void section_campus(const Facts& facts, std::string& out) {
  print_section_heading("11. Kep campus infra (KepConnected targets)", out);
  const CampusFacts& campus = facts.campus;
  const std::string portal(probe_targets::kCampusPortal);
  const std::string api(probe_targets::kCampusApi);
  // The resolvers are used twice: once with the other hosts for reachability and route, and again
  // below for their DNS answers.
  const std::string resolvers[] = {std::string(probe_targets::kCampusResolver1), std::string(probe_targets::kCampusResolver2)};

  for (const std::string& host : {portal, api, resolvers[0], resolvers[1]}) {
    out += "  " + pad_right(host, 16);
    const auto reachable = campus.reachable.find(host);
    // A host without a recorded result counts as FAIL, the same as one that was probed and not
    // reached.
    print_ok_fail(reachable != campus.reachable.end() && reachable->second, out);
    const auto route = campus.route_adapters.find(host);
    out += "      via " + (route != campus.route_adapters.end() ? console_text(route->second) : std::string("none")) +
           "\n";
  }

  out += "  Portal " + portal + " HTTP : ";
  print_ok_fail(campus.portal_ok, out);
  out += "      title = " + console_text(campus.portal_title) + "\n";

  out += "  Login " + portal + " rad_user_info : ";
  print_ok_fail(campus.online, out);
  // A FAIL on the login line gets a reason: an empty reply text means nothing came back, while any
  // other text means that a reply arrived but did not establish an online session. The account
  // details are printed just for an online session.
  if (campus.online) {
    out += "      id = " + console_text(campus.user_name) + "   ip = " + console_text(campus.online_ip) +
           "   sum_bytes = " + console_text(campus.sum_bytes) + "   sum_seconds = " + console_text(campus.sum_seconds) +
           "\n";
  } else if (campus.user_info_text.empty()) {
    out += "      (no reply)\n";
  } else {
    out += "      (unrecognized response shape)\n";
  }

  for (const std::string& resolver : resolvers) {
    out += "  DNS " + pad_right(resolver, 16);
    const auto answer = campus.dns.find(resolver);
    // The flag guards each later use of the iterator, which must not be dereferenced at the end of
    // the map. A resolver without an answer prints FAIL and an empty result.
    const bool found = answer != campus.dns.end();
    print_ok_fail(found && answer->second.ok, out);
    // The parentheses around both conditionals are required, since + binds more tightly than ?:.
    out += "      -> " + (found ? console_text(answer->second.answer) : std::string()) +
           (found && answer->second.kind == "proxy" ? " [proxy-intercepted]" : "") + "\n";
  }

  out += "  API " + api + ":8800 HTTP : ";
  print_ok_fail(campus.api_ok, out);
  // A status of 0 stands for no HTTP status. A nonzero status takes precedence over the fallback
  // note, and when neither applies the OK or FAIL stands alone.
  if (campus.api_status != 0)
    out += "      status = " + std::to_string(campus.api_status) + "\n";
  else if (campus.api_fallback_connect)
    out += "      (fallback: tcp probe)\n";
}

}  // namespace

// Starts with a line feed, which leaves a blank line after the previous section as long as that
// section ended its last line.
void print_section_heading(std::string_view title, std::string& out) {
  const std::string rule(30, '=');
  out += "\n" + rule + "\n  ";
  out += title;
  out += "\n" + rule + "\n";
}

// Includes the line feed, so callers write the label first and must put further details on a line
// of their own.
void print_ok_fail(bool ok, std::string& out) { out += ok ? "OK\n" : "FAIL\n"; }

// Returns one row for each IPv4 default route, in the order of the route table; sorting is left to
// the caller.
std::vector<DefaultRouteRow> next_ipv4_default_egress(const Facts& facts) {
  std::vector<DefaultRouteRow> rows;
  // One route at most is the egress: on its interface and toward its gateway.
  const std::optional<std::size_t> selected = selected_default_route_v4(facts.routes, facts.egress);
  // The loop needs the index because the selected route is identified by its position in
  // facts.routes, which differs from its position in the result once other routes are skipped.
  for (std::size_t i = 0; i < facts.routes.size(); ++i) {
    const RouteEntry& route = facts.routes[i];
    if (!is_default_route(route, AddressFamily::IPv4)) continue;
    const Adapter* adapter = find_adapter_by_ifindex(facts.adapters, route.if_index);
    DefaultRouteRow row;
    // An empty optional compares unequal to every index, so no row is marked when no route was
    // selected.
    row.marker = selected == i ? ">>" : "";
    row.adapter_name = adapter ? adapter->friendly_name : std::string();
    row.next_hop = route.next_hop;
    // The adapter's metric and the route's metric are added: 25 and 10 give 35, which loses to 20
    // and 5 giving 25. A route without a matching adapter keeps its row, with a blank name and an
    // adapter share of 0.
    row.effective_metric = (adapter ? adapter->ipv4_metric : 0u) + route.metric;
    row.if_index = route.if_index;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Appends to the text without clearing it. The section numbers are fixed in the heading strings,
// so moving a call here also means renumbering the headings.
void print_console_summary(const Facts& facts, std::string& out) {
  section_links(facts, out);
  section_ip_config(facts, out);
  section_dns(facts, out);
  section_wininet(facts, out);
  section_winhttp(facts, out);
  section_default_routes(facts, out);
  section_default_egress(facts, out);
  section_proxy_processes(facts, out);
  section_listeners(facts, out);
  section_gateways(facts, out);
  section_internet(facts, out);
  section_campus(facts, out);
}

}  // namespace qv
