#include "graph/core_ranking.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "graph/graph_model.h"
#include "util/regex.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

constexpr std::array<std::string_view, 19> kToolNames = {"mihomo",    "clash",   "sing-box",   "singbox",   "xray",
                                                         "v2ray",     "gost",    "hysteria",   "trojan",    "tun2socks",
                                                         "wireguard", "openvpn", "tailscale",  "zerotier",  "hiddify",
                                                         "surge",     "nordvpn", "expressvpn", "windscribe"};

constexpr std::string_view kCoreIdentityPattern =
    "(?i)^(mihomo|verge-mihomo|clash|sing-box|singbox|xray|v2ray|gost|hysteria|trojan|wireguard|openvpn|"
    "tailscale|zerotier|hiddify|surge|nordvpn|expressvpn|windscribe)";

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

ScoredCore score_core(const CoreInfo& core, std::size_t index, const std::string& adapter_text) {
  ScoredCore scored;
  scored.index = index;
  const std::string core_text = to_lower_unicode(core.name + " " + core.image_path);
  for (std::string_view tool : kToolNames) {
    if (!adapter_text.empty() && contains(core_text, tool) && contains(adapter_text, tool)) {
      scored.score += 100;
      scored.identity_hit = true;
    }
  }
  if (core.api_ok) scored.score += 30;
  if (regex_is_match(kCoreIdentityPattern, core.name)) scored.score += 20;
  scored.protocol_listener = has_protocol_assessment(core);
  if (scored.protocol_listener) {
    scored.score += 70;
  } else if (!core.assessments.empty()) {
    scored.score += 25;
  }
  if (!core.process.listeners.empty()) scored.score += 5;
  return scored;
}

}  // namespace

std::vector<CoreMatch> rank_proxy_cores_by_adapter(const Facts& facts, std::uint32_t if_index) {
  std::string adapter_text;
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
