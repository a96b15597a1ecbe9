#include "facts/json_display_text.h"

#include "mihomo/controller_json.h"
#include "util/json_escapes.h"

namespace qv {

std::optional<nlohmann::json> read_outside_json(std::string_view reply) {
  // One unpaired escaped surrogate would make the reader refuse the whole
  // reply: it reads as U+FFFD in its own text instead.
  const std::optional<std::string> mended = json_with_unpaired_surrogates_replaced(reply);
  const std::string_view text = mended ? std::string_view(*mended) : reply;
  // A text that opens more arrays or objects than the callback below lets
  // through is refused before the parser keeps a stack entry for each of
  // them (4 MiB of "[" would cost tens of MB); the callback stays the exact
  // bound.
  if (!json_nesting_within(text, kMaxOutsideJsonDepth + 1)) return std::nullopt;
  bool too_deep = false;
  // The callback sees every value with its depth; the reading itself keeps
  // no recursion, but showing a value (dump) does, so depth is bounded here.
  const nlohmann::json::parser_callback_t watch_depth = [&too_deep](int depth, nlohmann::json::parse_event_t,
                                                                    nlohmann::json&) {
    if (depth > kMaxOutsideJsonDepth) too_deep = true;
    return !too_deep;
  };
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), watch_depth, false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> json_value_display_text(const nlohmann::json* value) {
  if (!value) return std::nullopt;
  switch (value->type()) {
    case nlohmann::json::value_t::null: return std::string();
    case nlohmann::json::value_t::boolean: return std::string(value->get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::string: return value->get<std::string>();
    default: return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

std::optional<std::string> json_member_display_text(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(key);
  if (it == value.end()) return std::nullopt;
  return json_value_display_text(&*it);
}

}  // namespace qv
