/*
 * Finds the proxy cores behind a flow in two ways and falls back from the first to the second. The
 * process is compared with the metadata of each core's connection entries, and the hits are
 * grouped by route label; if nothing hits, the cores are scored by their own traits and by tool
 * names shared with the adapter. Parsed entries are held in lists parallel to core_infos and its
 * connections, so positions must agree between them. The overload that takes the context keeps
 * these lists between calls, including route labels filled in on first use.
 */
#include "graph/core_ranking.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "facts/proxy_tool_names.h"
#include "graph/graph_model.h"
#include "mihomo/controller_json.h"
#include "util/dot_separator.h"
#include "util/regex.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// The two flags are kept beside the score because the confidence and the evidence text depend on
// which trait was found, which the sum alone does not tell.
struct ScoredCore {
  std::size_t index = 0;
  int score = 0;
  bool identity_hit = false;
  bool protocol_listener = false;
};

bool has_protocol_assessment(const CoreInfo& core) {
  for (const ListenerAssessment& a : core.assessments)
    if (contains(a.reasons, "SOCKS5") || contains(a.reasons, "HTTP CONNECT")) return true;
  return false;
}

// Expects adapter_text in lower case. As an example, one shared tool name, a working API, a SOCKS5
// listener assessment and a non-empty listener list give 100 + 30 + 70 + 5 = 205, before the 20
// for the name pattern.
ScoredCore score_core(const CoreInfo& core, std::size_t index, const std::string& adapter_text) {
  ScoredCore scored;
  scored.index = index;
  const std::string core_text = to_lower_unicode(core.name + " " + core.image_path);
  for (std::string_view tool : proxy_tool_names::kRankingToolNames) {
    // The image path is part of core_text, so a tool name in a folder counts too. Each shared name
    // adds 100, so two of them add 200.
    if (!adapter_text.empty() && contains(core_text, tool) && contains(adapter_text, tool)) {
      scored.score += 100;
      scored.identity_hit = true;
    }
  }
  if (core.api_ok) scored.score += 30;
  if (regex_is_match(proxy_tool_names::kRankingIdentityPattern, core.name)) scored.score += 20;
  scored.protocol_listener = has_protocol_assessment(core);
  if (scored.protocol_listener) {
    // The two assessment bonuses exclude each other: 70 when a reason names a proxy protocol, 25
    // when there are assessments but none does.
    scored.score += 70;
  } else if (!core.assessments.empty()) {
    scored.score += 25;
  }
  if (!core.process.listeners.empty()) scored.score += 5;
  return scored;
}

// The connection placeholder label; its matches carry no route label.
constexpr std::string_view kUnlabelledRoute = "(runtime connection; rule unavailable)";
constexpr std::size_t kMaxRouteGroupsPerCore = 6;

// The text after the last backslash or slash (the whole text without one).
std::string_view final_component(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The evidence views string literals set in match_connection, so hits can be copied freely without
// owning text.
struct RuntimeHit {
  std::string_view evidence;
  double confidence = 0;
};

using RuntimeConnections = std::vector<std::vector<RuntimeConnection>>;

// What an entry's "metadata" names; its route label is read when it matches.
RuntimeConnection read_connection(const nlohmann::json& entry) {
  static const nlohmann::json kNoMetadata;
  const nlohmann::json* metadata = &kNoMetadata;
  if (entry.is_object()) {
    const auto it = entry.find("metadata");
    if (it != entry.end()) metadata = &*it;
  }
  // An unset label means "not read yet"; rank_by_runtime_connections fills it in when the entry
  // first matches a process.
  return RuntimeConnection{json_first_nonempty_str(*metadata, "processName", "process"),
                           json_first_nonempty_str(*metadata, "processPath", "processPathName"), std::nullopt};
}

RuntimeConnections read_connections(const Facts& facts) {
  RuntimeConnections cores(facts.core_infos.size());
  for (std::size_t index = 0; index < facts.core_infos.size(); ++index)
    for (const nlohmann::json& entry : facts.core_infos[index].connections)
      cores[index].push_back(read_connection(entry));
  return cores;
}

// The entries read earlier still stand for the cores' lists, one for one.
bool reads_every_entry(const RuntimeConnections& cores, const Facts& facts) {
  // Compares list sizes, not contents, so the facts must keep their entries unchanged while a
  // context holds what was read from them.
  if (cores.size() != facts.core_infos.size()) return false;
  for (std::size_t index = 0; index < cores.size(); ++index)
    if (cores[index].size() != facts.core_infos[index].connections.size()) return false;
  return true;
}

// What the entries are compared with, taken from the profile once.
struct ProcessKeys {
  // Apart from name_exe the members are views into the profile, which must outlive this object.
  explicit ProcessKeys(const ProcessProfile& profile)
      : path(profile.image_path), base(final_component(profile.image_path)), name(profile.name),
        name_exe(profile.name + ".exe") {}
  std::string_view path;
  std::string_view base;
  std::string_view name;
  std::string name_exe;
};

// How one connection entry names the process, if it does.
std::optional<RuntimeHit> match_connection(const RuntimeConnection& entry, const ProcessKeys& process) {
  const std::string& meta_name = entry.meta_name;
  const std::string& meta_path = entry.meta_path;

  // The tests run from strongest to weakest and the first hit decides. An entry with the same file
  // name in another folder fails here and gets 0.92 from the next test. The emptiness checks keep
  // a missing path from matching another missing path.
  if (!process.path.empty() && !meta_path.empty() && meta_path == process.path)
    return RuntimeHit{"runtime API exact process path", 0.99};
  if (!process.base.empty() && !meta_path.empty() && final_component(meta_path) == process.base)
    return RuntimeHit{"runtime API executable basename", 0.92};
  if (!process.name.empty() && (meta_name == process.name || meta_name == process.name_exe))
    return RuntimeHit{"runtime API process name", 0.86};
  return std::nullopt;
}

// If one core has two hits under label A, at 0.86 and 0.99, and one under B, the result is two
// matches: A at 0.99 with "2 flow(s)" and B with "1 flow(s)". The cores parameter is modified,
// because labels are stored in it.
std::vector<CoreMatch> rank_by_runtime_connections(const Facts& facts, RuntimeConnections& cores,
                                                   const ProcessProfile& profile) {
  const ProcessKeys process(profile);
  std::vector<CoreMatch> matches;
  for (std::size_t index = 0; index < facts.core_infos.size(); ++index) {
    const CoreInfo& core = facts.core_infos[index];
    // Route label -> the entry matches under it; the map keeps byte order.
    std::map<std::string, std::vector<RuntimeHit>> groups;
    for (std::size_t position = 0; position < core.connections.size(); ++position) {
      RuntimeConnection& entry = cores[index][position];
      const std::optional<RuntimeHit> hit = match_connection(entry, process);
      if (!hit) continue;
      if (!entry.route_label) {
        entry.route_label = connection_route_label(core.connections[position]);
        if (entry.route_label->empty()) entry.route_label = std::string(kUnlabelledRoute);
      }
      groups[*entry.route_label].push_back(*hit);
    }
    std::size_t kept = 0;
    for (const auto& [label, hits] : groups) {
      // The counter is compared before it is raised, so six groups pass and the seventh ends the
      // loop. Which six survive depends on label order, not on confidence.
      if (kept++ == kMaxRouteGroupsPerCore) break;
      // Among equal confidences the later hit wins, which changes nothing, as equal confidences
      // here come with the same evidence text.
      const RuntimeHit* best = &hits.front();
      for (const RuntimeHit& hit : hits)
        if (hit.confidence >= best->confidence) best = &hit;
      CoreMatch match;
      match.evidence = dot_join({best->evidence, std::to_string(hits.size()) + " flow(s)"});
      // The placeholder serves as a group key; its match leaves with an empty label, which the
      // capture row shows as "runtime capture".
      if (!starts_with(label, "(runtime connection")) match.route_label = label;
      match.core_index = index;
      match.confidence = best->confidence;
      matches.push_back(std::move(match));
    }
  }
  return matches;
}

}  // namespace

std::vector<CoreMatch> rank_proxy_core_candidates(const Facts& facts, std::uint32_t if_index,
                                                  const ProcessProfile* profile) {
  if (profile) {
    RuntimeConnections cores = read_connections(facts);
    std::vector<CoreMatch> matches = rank_by_runtime_connections(facts, cores, *profile);
    if (!matches.empty()) return matches;
  }
  return rank_proxy_cores_by_adapter(facts, if_index);
}

std::vector<CoreMatch> rank_proxy_core_candidates(GraphContext& context, std::uint32_t if_index,
                                                  const ProcessProfile* profile) {
  if (profile) {
    if (!context.runtime_connections || !reads_every_entry(*context.runtime_connections, context.facts))
      context.runtime_connections = read_connections(context.facts);
    std::vector<CoreMatch> matches = rank_by_runtime_connections(context.facts, *context.runtime_connections, *profile);
    if (!matches.empty()) return matches;
  }
  return rank_proxy_cores_by_adapter(context.facts, if_index);
}

std::vector<CoreMatch> rank_proxy_cores_by_adapter(const Facts& facts, std::uint32_t if_index) {
  std::string adapter_text;
  // For an unknown interface the text stays empty, so no identity hit is possible and the cores
  // compete on their other traits.
  if (const Adapter* adapter = lookup_adapter_by_ifindex(facts.adapters, if_index))
    adapter_text = to_lower_unicode(adapter->friendly_name + " " + adapter->description);

  std::vector<ScoredCore> scored;
  for (std::size_t i = 0; i < facts.core_infos.size(); ++i)
    scored.push_back(score_core(facts.core_infos[i], i, adapter_text));
  std::stable_sort(scored.begin(), scored.end(),
                   [](const ScoredCore& a, const ScoredCore& b) { return a.score > b.score; });
  if (scored.empty() || scored.front().score < 1) return {};

  const int best = scored.front().score;
  std::vector<ScoredCore> taken;
  for (const ScoredCore& s : scored) {
    if (taken.size() == 3) break;
    // With scores 105, 95 and 94 the first two are taken, as the limit is 95.
    if (s.score >= best - 10) taken.push_back(s);
  }

  const std::size_t k = taken.size();
  std::vector<CoreMatch> matches;
  for (const ScoredCore& s : taken) {
    const CoreInfo& core = facts.core_infos[s.index];
    CoreMatch match;
    match.core_index = s.index;
    if (s.identity_hit) {
      match.confidence = 0.9;
      match.evidence = "adapter/process identity match";
    } else {
      // A single taken core gets 0.72 from a score of 30 up, else 0.45. With two or three taken,
      // those without an identity hit drop to 0.35, since the scores do not settle which one owns
      // the adapter.
      match.confidence = k == 1 ? (s.score > 29 ? 0.72 : 0.45) : 0.35;
      match.evidence = s.protocol_listener ? "local proxy protocol listener owner; TUN ownership not exposed by Windows"
                       : core.api_ok       ? "unique active proxy core/API candidate"
                                           : "proxy-core candidate; TUN owner not exposed by Windows";
    }
    matches.push_back(std::move(match));
  }
  return matches;
}

}  // namespace qv
