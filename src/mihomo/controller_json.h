// Readers of the proxy core's controller replies. The replies come from
// another program: every member is looked up with a type check, and a
// value of an unexpected type counts as absent.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The route of one "/connections" entry: "{rule}:{rulePayload}" (the rule
// alone without a payload), then " -> " and the non-empty string items of
// "chains" joined with " / ". Either part alone when the other is empty;
// "" when the entry names neither.
std::string connection_route_label(const nlohmann::json& entry);

// The non-empty string items of a "/connections" entry's "chains" array, in
// order; empty when the entry has no such array.
std::vector<std::string> connection_chains(const nlohmann::json& entry);

// The value's member under the first key that holds a non-empty string;
// "" when the value is no object or neither key does.
std::string json_first_nonempty_str(const nlohmann::json& value, std::string_view first_key,
                                    std::string_view second_key);

}  // namespace qv
