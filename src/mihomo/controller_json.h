// Readers of the proxy core's controller replies. The replies come from
// another program: every member is looked up with a type check, and a
// value of an unexpected type counts as absent.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The route of one "/connections" entry: "{rule}:{rulePayload}" (the rule
// alone without a payload), then " -> " and the non-empty string items of
// "chains" joined with " / ". Either part alone when the other is empty;
// "" when the entry names neither.
std::string connection_route_label(const nlohmann::json& entry);

// For every name in the "chains" arrays of the "/connections" entries: the
// distinct non-empty route labels (connection_route_label) of the entries
// that name it, first seen first, at most `per_chain` of them.
std::map<std::string, std::vector<std::string>, std::less<>> route_labels_by_chain(
    const std::vector<nlohmann::json>& connections, std::size_t per_chain);

// The value's member under the first key that holds a non-empty string;
// "" when the value is no object or neither key does.
std::string json_first_nonempty_str(const nlohmann::json& value, std::string_view first_key,
                                    std::string_view second_key);

// A reply is read as JSON only up to these bounds: a larger body, or
// arrays and objects nested deeper, are refused whole (a local listener
// could otherwise exhaust memory or the stack of every later reader).
inline constexpr std::size_t kConnectionsReplyLimit = 4u * 1024 * 1024;
inline constexpr int kControllerJsonDepthLimit = 64;

// Whether no array or object of the text lies deeper than the limit,
// brackets inside strings not counted; exact for valid JSON, and linear,
// so a hostile reply is refused before anything is built from it.
bool json_nesting_within(std::string_view text, int limit);

// The body as JSON within the depth limit; absent when it is no JSON, or
// nested too deep.
std::optional<nlohmann::json> parse_controller_json(std::string_view body);

// The elements of the reply's "connections" array, in reply order; empty
// when the body is larger than the limit, is no JSON, is nested too deep,
// is no object or has no such array.
std::vector<nlohmann::json> connections_from_reply(std::string_view body);

}  // namespace qv
