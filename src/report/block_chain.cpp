/*
 * Turns the gathered facts into the page's egress chain, a row of blocks from the local
 * applications out to the internet. build_chain_blocks makes the blocks in path order,
 * hash_chain_blocks numbers them and links each to the one before by hash, and render_chain_markup
 * writes them as HTML. Rows are markup from the moment they are built: their values are escaped
 * then, the tags are taken out again for hashing, and rendering writes rows unchanged. Building
 * the gateway block may send a ping and so fill the ping cache in the graph context.
 */
#include "report/block_chain.h"

#include <algorithm>

#include "facts/adapter_assessment.h"
#include "facts/proxy_tool_names.h"
#include "graph/probe_cache.h"
#include "report/sha256.h"
#include "util/regex.h"
#include "util/text_functions.h"
#include "win/adapter_lookup.h"
#include "win/processes.h"

namespace qv {

bool is_proxy_core_name(std::string_view name) {
  return regex_is_match(proxy_tool_names::kChainCorePattern, name);
}

// The lower rank wins in choose_core_process. A process that is no core at all also gets 1, so
// is_proxy_core_name has to be asked first.
int core_name_rank(const ProcessEntry& process) {
  return regex_is_match(proxy_tool_names::kChainPreferredCorePattern, process.name) ? 0 : 1;
}

std::string format_u32_hex8(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(8, '0');
  // Digits are taken from the low end and written right to left over the zeros, which stay as
  // padding: 0x2a gives "0000002a".
  for (int i = 7; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
    value >>= 4;
  }
  return out;
}

// Only the value is escaped; the name goes in as it is and must be fixed text without markup
// characters.
std::string chain_row(std::string_view name, std::string_view value) {
  std::string row = "<span class=\"k\">";
  row += name;
  row += "</span><span class=\"v\">";
  row += html_escape(value);
  row += "</span>";
  return row;
}

namespace {

bool is_row_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Stable: total metric, then interface index; ties keep list order.
std::optional<PhysicalCandidate> best_candidate(std::vector<PhysicalCandidate> list) {
  // front() below needs at least one element.
  if (list.empty()) return std::nullopt;
  // Metrics 35, 25 and 25 on interfaces 3, 20 and 7 put interface 7 first: the lower metric wins,
  // then the lower index.
  std::stable_sort(list.begin(), list.end(), [](const PhysicalCandidate& a, const PhysicalCandidate& b) {
    if (a.total_metric != b.total_metric) return a.total_metric < b.total_metric;
    return a.if_index < b.if_index;
  });
  return list.front();
}

template <typename Pred>
std::vector<PhysicalCandidate> filter_candidates(const std::vector<PhysicalCandidate>& list, Pred pred) {
  std::vector<PhysicalCandidate> out;
  for (const auto& candidate : list) {
    if (pred(candidate)) out.push_back(candidate);
  }
  return out;
}

const ProcessEntry* choose_core_process(const std::vector<ProcessEntry>& processes) {
  const ProcessEntry* best = nullptr;
  // One above the worst rank, so the first core found is always taken. The strict comparison below
  // then keeps the earlier of two equal ranks. The result points into the caller's list, or is
  // null when no name matches.
  int best_rank = 2;
  for (const auto& process : processes) {
    if (!is_proxy_core_name(process.name)) continue;
    const int rank = core_name_rank(process);
    if (rank < best_rank) {
      best = &process;
      best_rank = rank;
    }
  }
  return best;
}

// The IPv4 servers in order, a server equal to the one before it dropped.
std::string ipv4_dns_text(const Adapter& adapter) {
  std::string text;
  const std::vector<std::string> servers = next_without_colon(adapter.dns_servers);
  for (std::size_t i = 0; i < servers.size(); ++i) {
    // Only neighbours are compared: the servers a, a, b, a give "a b a".
    if (i > 0 && servers[i] == servers[i - 1]) continue;
    if (!text.empty()) text += ' ';
    text += servers[i];
  }
  return text;
}

// The IPv4 best route must be present, as it is dereferenced without a test. This is the one block
// with a key, the adapter name, by which hash_chain_blocks can mark it as selected.
ChainBlock tun_block(const Facts& facts) {
  const EgressFacts& egress = facts.egress;
  const BestRoute& route = *egress.best_route_v4;
  // No status: that the route leads into the TUN says nothing about whether
  // anything answers behind it (the Internet block tells).
  ChainBlock block{egress.adapter_name, egress.adapter_name + " TUN", "selected default route (tunnel)", {}, ""};
  if (!egress.adapter_ipv4_cidr.empty()) block.rows.push_back(chain_row("IPv4", egress.adapter_ipv4_cidr));
  // IPv6 may leave through another adapter than IPv4; its source address would then not belong to
  // this block.
  if (egress.best_route_v6 && egress.best_route_v6->if_index == route.if_index) {
    block.rows.push_back(chain_row("IPv6", egress.best_route_v6->source));
  }
  block.rows.push_back(chain_row("ifIndex", std::to_string(route.if_index)));
  if (!egress.ipv4_gateway.empty()) block.rows.push_back(chain_row("via", egress.ipv4_gateway));
  if (const Adapter* adapter = find_adapter_by_ifindex(facts.adapters, route.if_index)) {
    const std::string dns = ipv4_dns_text(*adapter);
    if (!dns.empty()) block.rows.push_back(chain_row("DNS", dns));
  }
  return block;
}

ChainBlock core_block(const Facts& facts, const ProcessEntry& core) {
  ChainBlock block{"", core.name, "proxy core process", {}, ""};
  block.rows.push_back(chain_row("PID", std::to_string(core.pid)));
  // The image query can come back empty; the block then simply has no path row.
  if (const auto image = query_process_image(core.pid); image && !image->image_path.empty()) {
    block.rows.push_back(chain_row("path", image->image_path));
  }
  std::vector<std::uint16_t> ports;
  for (const auto& listener : facts.tcp_listeners) {
    if (listener.pid == core.pid) ports.push_back(listener.local_port);
  }
  // unique drops only equal neighbours, so the sort has to come first: 7890, 1080, 7890 becomes
  // ":1080 :7890". A port occurs twice when, for example, the process listens on it for both IPv4
  // and IPv6.
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  if (!ports.empty()) {
    std::string listen;
    for (std::uint16_t port : ports) {
      if (!listen.empty()) listen += ' ';
      listen += ':' + std::to_string(port);
    }
    block.rows.push_back(chain_row("listen", listen));
  }
  return block;
}

}  // namespace

// Works in two passes: each tag becomes one space, then runs of white space shrink to one. A row
// with the name PID and the value 42 turns into " PID  42 " and then "PID 42". Entities are not
// decoded, so the hash covers the escaped text.
std::string reduce_row_text(std::string_view row) {
  std::string plain;
  plain.reserve(row.size());
  bool inside = false;
  for (char c : row) {
    if (c == '<') {
      inside = true;
    } else if (c == '>') {
      plain += ' ';
      inside = false;
    } else if (!inside) {
      plain += c;
    }
  }
  std::string out;
  out.reserve(plain.size());
  bool pending_space = false;
  for (char c : plain) {
    if (is_row_space(c)) {
      pending_space = true;
      continue;
    }
    // A space is written only when another character follows it, so none ends the text; the test
    // for an empty result keeps one from starting it.
    if (pending_space && !out.empty()) out += ' ';
    pending_space = false;
    out += c;
  }
  return out;
}

// The result is empty when there are no candidates, when there is neither a tunnel nor an IPv4
// best route, or when no candidate sits on the egress interface of a direct route.
std::optional<PhysicalCandidate> choose_carrier(const Facts& facts) {
  const EgressFacts& egress = facts.egress;
  const auto& candidates = facts.physical_candidates_v4;
  std::optional<PhysicalCandidate> chosen;
  if (egress.tunnel_like) {
    // Behind a tunnel the carrier is some other adapter; which one the
    // tunnel's own traffic takes is not known, so the best of the others,
    // else the best of all.
    chosen = best_candidate(filter_candidates(
        candidates, [&](const PhysicalCandidate& c) { return c.if_index != egress.egress_if_index; }));
    // Reached when every candidate is on the egress interface itself, or when there are none,
    // which leaves the result empty.
    if (!chosen) chosen = best_candidate(candidates);
  } else if (egress.best_route_v4) {
    // An empty gateway matches any candidate on the interface. If the route's gateway differs from
    // that of every candidate there, the second search below ignores it and goes by interface
    // alone.
    chosen = best_candidate(filter_candidates(candidates, [&](const PhysicalCandidate& c) {
      return c.if_index == egress.egress_if_index && (egress.ipv4_gateway.empty() || c.gateway == egress.ipv4_gateway);
    }));
    if (!chosen) {
      chosen = best_candidate(filter_candidates(
          candidates, [&](const PhysicalCandidate& c) { return c.if_index == egress.egress_if_index; }));
    }
    // An egress adapter that is no carrier is not replaced by one the
    // system did not select: the chain names the egress adapter itself.
  }
  return chosen;
}

namespace {

// The carrier the Physical NIC block names.
struct ChainCarrier {
  std::string name;
  std::uint32_t if_index = 0;
  std::string addresses;
  std::string gateway;
  // Sub line and status are copied into the NIC block as they stand; an empty status draws no
  // pill.
  std::string sub;
  std::string status;
};

// Why the egress adapter is no physical candidate: those are the default
// routes through an up adapter assessed a carrier.
std::string non_candidate_sub(const Facts& facts, const Adapter& adapter) {
  // The first reason that holds is the one shown, so a down adapter is reported as down whatever
  // its assessment says.
  if (!adapter.oper_up) return "egress adapter \u00b7 down";
  const auto it = facts.adapter_assessments_by_if_index.find(adapter.if_index);
  // The test for end() must come first, as the iterator is dereferenced after it. A missing or
  // undecided assessment counts as no carrier.
  if (it == facts.adapter_assessments_by_if_index.end() || !assessment_is_carrier(&it->second).value_or(false))
    return "egress adapter \u00b7 not assessed as a carrier";
  return "egress adapter \u00b7 no default route of its own";
}

// A physical candidate, or, when the egress is not tunnel-like and its
// adapter is none, that adapter itself: the system sends the traffic there,
// whatever the candidates say.
std::optional<ChainCarrier> chain_carrier(const Facts& facts) {
  if (const std::optional<PhysicalCandidate> c = choose_carrier(facts))
    return ChainCarrier{c->friendly_name, c->if_index, c->addresses, c->gateway, "upstream carrier", "OK"};
  const EgressFacts& egress = facts.egress;
  // Past this line the adapter can be dereferenced. With no carrier the NIC block reads "no
  // carrier" and FAIL.
  if (egress.tunnel_like || !egress.best_route_v4 || !egress.adapter) return std::nullopt;
  const Adapter& adapter = *egress.adapter;
  // An up adapter gets no status rather than OK, because it is not among the physical candidates;
  // a down one is a FAIL.
  return ChainCarrier{adapter.friendly_name,     egress.egress_if_index,
                      ipv4_address_list_text(adapter), egress.ipv4_gateway,
                      non_candidate_sub(facts, adapter), adapter.oper_up ? "" : "FAIL"};
}

// Row and status are set from the same flag, so the pill cannot contradict the ping text.
void add_ping_rows(ChainBlock& block, const std::string& gateway, bool reachable) {
  block.rows.push_back(chain_row("address", gateway));
  block.rows.push_back(chain_row("ping", reachable ? "reachable" : "timeout"));
  block.status = reachable ? "OK" : "FAIL";
}

ChainBlock lan_gateway_block(const Facts& facts, GraphContext& context, const std::string& carrier_gateway) {
  const EgressFacts& egress = facts.egress;
  ChainBlock lan{"", "LAN Gateway", "first hop to ISP", {}, ""};
  if (!egress.tunnel_like && !egress.ipv4_gateway.empty() && egress.ipv4_gateway != carrier_gateway) {
    // The public echo left through another gateway than the carrier's
    // default one, by a more specific route: that gateway is the first hop.
    // The page shows the run's own echo of it and sends none.
    const auto held = context.ping_cache.find(egress.ipv4_gateway);
    if (held != context.ping_cache.end()) {
      add_ping_rows(lan, egress.ipv4_gateway, held->second.reachable);
    } else {
      lan.rows.push_back(chain_row("address", egress.ipv4_gateway));
      // The status stays empty here: an echo that was never sent must not look like a failed one.
      lan.rows.push_back(chain_row("ping", "not probed"));
    }
  } else if (!carrier_gateway.empty()) {
    // The lookup pings on a miss, so the cache then holds this echo.
    add_ping_rows(lan, carrier_gateway, ping_cache_lookup_or_ping(context, carrier_gateway).second);
  } else {
    // Nothing was pinged: no timeout to report.
    lan.rows.push_back(chain_row("ping", "no gateway"));
  }
  return lan;
}

}  // namespace

// Gives four to six blocks: the tunnel and core blocks appear only for a tunnel-like egress. The
// order matters, since a block's position becomes its height and each hash covers the one before.
std::vector<ChainBlock> build_chain_blocks(const Facts& facts, GraphContext& context) {
  const EgressFacts& egress = facts.egress;
  std::vector<ChainBlock> blocks;
  blocks.push_back({"", "Applications", "local user apps & system traffic",
                    {"<span class=\"k\">traffic</span><span class=\"v\">all local TCP/UDP</span>"}, ""});

  // The route is tested as well because tun_block dereferences it. The core block does without a
  // route and can appear alone.
  if (egress.tunnel_like && egress.best_route_v4) blocks.push_back(tun_block(facts));
  if (egress.tunnel_like) {
    if (const ProcessEntry* core = choose_core_process(facts.proxy_processes)) {
      blocks.push_back(core_block(facts, *core));
    }
  }

  // Chosen once and used for two blocks, so the gateway block belongs to the adapter the NIC block
  // names.
  const std::optional<ChainCarrier> carrier = chain_carrier(facts);
  ChainBlock nic{"", "Physical NIC", carrier ? carrier->sub : std::string("upstream carrier"), {},
                 carrier ? carrier->status : std::string("FAIL")};
  if (carrier) {
    nic.rows.push_back(chain_row("adapter", carrier->name));
    nic.rows.push_back(chain_row("ifIndex", std::to_string(carrier->if_index)));
    if (!carrier->addresses.empty()) nic.rows.push_back(chain_row("IPv4", carrier->addresses));
    if (!carrier->gateway.empty()) nic.rows.push_back(chain_row("gateway", carrier->gateway));
  } else {
    nic.rows.push_back(chain_row("adapter", "no carrier"));
  }
  blocks.push_back(std::move(nic));
  // Without a carrier the gateway is passed as empty text, which behind a tunnel ends in the "no
  // gateway" row, without a ping.
  blocks.push_back(lan_gateway_block(facts, context, carrier ? carrier->gateway : std::string()));

  // Behind a tunnel the echo may be answered by the tunnel's own stack (a
  // proxy core's TUN answers it locally): the sub says which way it went.
  ChainBlock isp{"", "Internet / ISP",
                 egress.tunnel_like ? "IPv4 reachability via " + egress.adapter_name : std::string("IPv4 reachability"),
                 {"<span class=\"k\">probe</span><span class=\"v\">223.5.5.5</span>"},
                 egress.internet_reachable_v4 ? "OK" : "FAIL"};
  if (!egress.ipv4_adapter_name.empty()) isp.rows.push_back(chain_row("egress", egress.ipv4_adapter_name));
  if (!egress.ipv4_source.empty()) isp.rows.push_back(chain_row("src", egress.ipv4_source));
  blocks.push_back(std::move(isp));
  return blocks;
}

std::vector<HashedBlock> hash_chain_blocks(const std::vector<ChainBlock>& blocks,
                                           std::string_view egress_adapter_name) {
  std::vector<HashedBlock> hashed;
  hashed.reserve(blocks.size());
  // The first block has no predecessor and gets 64 zeros, the length of a SHA-256 in hex.
  std::string prev(64, '0');
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const ChainBlock& block = blocks[i];
    std::string rows;
    for (std::size_t j = 0; j < block.rows.size(); ++j) {
      if (j > 0) rows += "; ";
      rows += reduce_row_text(block.rows[j]);
    }
    // Each input holds the previous hash, so a changed row in block 2 changes the hashes of block
    // 2 and all later ones. Status and key are left out: a change in them alone leaves the hash as
    // it was.
    const std::string input = "height=" + std::to_string(i) + "|title=" + block.title + "|sub=" + block.sub +
                              "|rows=" + rows + "|prev=" + prev;
    HashedBlock out;
    out.title = block.title;
    out.sub = block.sub;
    out.rows = block.rows;
    out.status = block.status;
    out.hash = sha256_hex(input);
    out.prev = prev;
    out.height = i;
    // Blocks without a key are never selected, not even when the egress adapter name is empty too.
    out.selected = !block.key.empty() && block.key == egress_adapter_name;
    // Must come before the move below, which may leave out.hash empty.
    prev = out.hash;
    hashed.push_back(std::move(out));
  }
  return hashed;
}

namespace {

constexpr std::string_view kConnector =
    "<svg class=\"conn\" width=\"30\" height=\"16\" viewBox=\"0 0 30 16\"><line x1=\"1\" y1=\"8\" x2=\"21\" "
    "y2=\"8\" stroke=\"#3fb950\" stroke-width=\"2\"/><path d=\"M20 3 L28 8 L20 13\" fill=\"none\" "
    "stroke=\"#3fb950\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>";

// Any status other than these two, the empty one included, draws nothing.
std::string_view pill_markup(std::string_view status) {
  if (status == "OK") return "<span class=\"pill ok\">OK</span>";
  if (status == "FAIL") return "<span class=\"pill fail\">FAIL</span>";
  return "";
}

void append_block(std::string& out, const HashedBlock& block) {
  out += block.selected ? "<div class=\"block selected\">\n" : "<div class=\"block\">\n";
  out += "  <div class=\"bhead\"><span class=\"height\">#";
  out += std::to_string(block.height);
  out += "</span>";
  out += pill_markup(block.status);
  out += "</div>\n  <div class=\"btitle\">";
  out += html_escape(block.title);
  out += "</div>\n  <div class=\"bsub\">";
  out += html_escape(block.sub);
  out += "</div>\n  <div class=\"brows\">";
  for (const auto& row : block.rows) {
    out += "<div class=\"row\">";
    // Rows are markup already, their values escaped by chain_row; escaping them here would show
    // the tags as text. Title and sub are plain text and are escaped above.
    out += row;
    out += "</div>";
  }
  out += "</div>\n  <div class=\"bfoot\">\n";
  // The foot shows the first 14 characters of a hash, and the title attribute carries the full
  // value. The lambda appends to the same out, so its calls must stay between the opening and
  // closing tags of the foot.
  const auto hash_row = [&](std::string_view label, const std::string& value) {
    out += "    <div class=\"hrow\" title=\"";
    out += html_escape(value);
    out += "\"><span class=\"hlab\">";
    out += label;
    out += "</span><span class=\"hval\">";
    out += html_escape(value.substr(0, 14));
    out += "&hellip;</span></div>\n";
  };
  hash_row("hash", block.hash);
  hash_row("prev", block.prev);
  out += "  </div>\n</div>";
}

}  // namespace

std::string render_chain_markup(const std::vector<HashedBlock>& blocks) {
  std::string out = "<h2>Default egress chain</h2><div class=\"chain\">";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // Arrows stand between blocks only: five blocks get four, and an empty list gives the heading
    // with an empty chain.
    if (i > 0) out += kConnector;
    append_block(out, blocks[i]);
  }
  out += "</div>";
  return out;
}

}  // namespace qv
