/*
 * Turns controller replies into connection entries and readable route labels. A reply passes a
 * size check, a nesting check and the parser before its entries are handed out. Members that are
 * missing or of the wrong type read as empty, so odd entries shorten a label instead of raising an
 * error.
 */
#include "mihomo/controller_json.h"

#include <algorithm>
#include <vector>

#include "util/unicode_text.h"

namespace qv {

namespace {

// The member's string, or "" when the value is no object, has no such
// member or the member is no string.
std::string string_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return {};
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The non-empty string items of the entry's "chains" array, in order.
std::vector<std::string> connection_chains(const nlohmann::json& entry) {
  std::vector<std::string> chains;
  if (!entry.is_object()) return chains;
  const auto it = entry.find("chains");
  if (it == entry.end() || !it->is_array()) return chains;
  for (const nlohmann::json& item : *it)
    if (item.is_string() && !item.get_ref<const std::string&>().empty()) chains.push_back(item.get<std::string>());
  return chains;
}

}  // namespace

// Counts open brackets without parsing, so a too deeply nested text is refused before the parser
// sees it. With a limit of 1, "[]" passes and "[[]]" does not.
bool json_nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    // Brackets inside strings do not count, and a quote after a backslash does not end the string.
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      // Unbalanced brackets are not judged here; the parser refuses them.
      --depth;
    }
  }
  return true;
}

std::string connection_route_label(const nlohmann::json& entry) {
  const std::string rule = string_member(entry, "rule");
  const std::string payload = string_member(entry, "rulePayload");
  // A payload without a rule is dropped. The rule "Domain" with payload "example.com" and chains A
  // and B gives "Domain:example.com -> A / B".
  const std::string rule_text = !rule.empty() && !payload.empty() ? rule + ":" + payload : rule;

  const std::vector<std::string> chains = connection_chains(entry);
  if (chains.empty()) return rule_text;
  const std::string joined = join(chains, " / ");
  if (rule_text.empty()) return joined;
  return rule_text + " -> " + joined;
}

std::map<std::string, std::vector<std::string>, std::less<>> route_labels_by_chain(
    const std::vector<nlohmann::json>& connections, std::size_t per_chain) {
  std::map<std::string, std::vector<std::string>, std::less<>> labels;
  for (const nlohmann::json& entry : connections) {
    const std::vector<std::string> chains = connection_chains(entry);
    if (chains.empty()) continue;
    const std::string label = connection_route_label(entry);
    for (const std::string& name : chains) {
      // The lookup creates the entry, so a chain name appears in the result even when per_chain is
      // 0 and its list stays empty. Otherwise a list keeps the first per_chain distinct labels in
      // connection order.
      std::vector<std::string>& list = labels[name];
      if (!label.empty() && list.size() < per_chain && std::find(list.begin(), list.end(), label) == list.end())
        list.push_back(label);
    }
  }
  return labels;
}

std::string json_first_nonempty_str(const nlohmann::json& value, std::string_view first_key,
                                    std::string_view second_key) {
  // An empty string under the first key counts as missing, so the second key is tried.
  for (std::string_view key : {first_key, second_key}) {
    std::string text = string_member(value, key);
    if (!text.empty()) return text;
  }
  return {};
}

std::optional<nlohmann::json> parse_controller_json(std::string_view body) {
  if (!json_nesting_within(body, kControllerJsonDepthLimit)) return std::nullopt;
  // With exceptions switched off by the last argument, malformed text comes back as a discarded
  // value.
  nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::vector<nlohmann::json> connections_from_reply(std::string_view body) {
  // Checked before parsing, so an oversized reply costs no parse.
  if (body.size() > kConnectionsReplyLimit) return {};
  auto reply = parse_controller_json(body);
  if (!reply || !reply->is_object()) return {};
  const auto it = reply->find("connections");
  if (it == reply->end() || !it->is_array()) return {};
  std::vector<nlohmann::json> connections;
  connections.reserve(it->size());
  // The reply is a local value that is not read again, so its entries are moved out instead of
  // copied.
  for (nlohmann::json& entry : *it) connections.push_back(std::move(entry));
  return connections;
}

}  // namespace qv
