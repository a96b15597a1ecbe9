// The twelve detail sections below the chain: adapters, IP configuration,
// DNS servers, default routes, the egress selection, proxy-like processes and
// their listening ports, gateway and internet reachability, and the WinINET
// and WinHTTP proxy settings.
#pragma once

#include <string>
#include <vector>

#include "facts/facts.h"
#include "report/html_table.h"

namespace qv {

// The twelve sections in page order. Asks the system for the image path of
// every proxy-like process (the processes table).
std::vector<ReportSection> detail_sections(const Facts& facts);

// The tables one by one, for the sections above and their tests.
HtmlTable adapters_table(const Facts& facts);
HtmlTable ip_configuration_table(const Facts& facts);
HtmlTable dns_servers_table(const Facts& facts);
HtmlTable default_routes_table(const Facts& facts, AddressFamily family);
HtmlTable egress_selection_table(const Facts& facts);
HtmlTable proxy_processes_table(const Facts& facts);
HtmlTable proxy_listening_ports_table(const Facts& facts);
HtmlTable gateway_reachability_table(const Facts& facts);
HtmlTable internet_reachability_table(const Facts& facts);

// The WinINET values as a key/value block.
std::string wininet_proxy_markup(const ProxySettings& proxy);
// The WinHTTP text as a monospaced block: escaped, a "<br>" per line feed,
// carriage returns dropped.
std::string winhttp_proxy_markup(const ProxySettings& proxy);

}  // namespace qv
