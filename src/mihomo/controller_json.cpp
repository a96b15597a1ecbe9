#include "mihomo/controller_json.h"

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

}  // namespace

std::string connection_route_label(const nlohmann::json& entry) {
  const std::string rule = string_member(entry, "rule");
  const std::string payload = string_member(entry, "rulePayload");
  const std::string rule_text = !rule.empty() && !payload.empty() ? rule + ":" + payload : rule;

  std::vector<std::string> chains;
  if (entry.is_object()) {
    const auto it = entry.find("chains");
    if (it != entry.end() && it->is_array()) {
      for (const nlohmann::json& item : *it)
        if (item.is_string() && !item.get_ref<const std::string&>().empty()) chains.push_back(item.get<std::string>());
    }
  }

  if (chains.empty()) return rule_text;
  const std::string joined = join(chains, " / ");
  if (rule_text.empty()) return joined;
  return rule_text + " -> " + joined;
}

std::string json_first_nonempty_str(const nlohmann::json& value, std::string_view first_key,
                                    std::string_view second_key) {
  for (std::string_view key : {first_key, second_key}) {
    std::string text = string_member(value, key);
    if (!text.empty()) return text;
  }
  return {};
}

std::optional<nlohmann::json> parse_controller_json(std::string_view body) {
  using Event = nlohmann::json::parse_event_t;
  bool too_deep = false;
  // The parser itself keeps no recursion; the callback stops building a
  // value as soon as it goes past the limit (an array or object opened at
  // depth d is the (d + 1)-th level).
  auto limit_depth = [&too_deep](int depth, Event event, nlohmann::json&) {
    if ((event == Event::object_start || event == Event::array_start) && depth >= kControllerJsonDepthLimit)
      too_deep = true;
    return !too_deep;
  };
  nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), limit_depth, false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

std::vector<nlohmann::json> connections_from_reply(std::string_view body) {
  if (body.size() > kConnectionsReplyLimit) return {};
  const auto reply = parse_controller_json(body);
  if (!reply || !reply->is_object()) return {};
  const auto it = reply->find("connections");
  if (it == reply->end() || !it->is_array()) return {};
  return std::vector<nlohmann::json>(it->begin(), it->end());
}

}  // namespace qv
