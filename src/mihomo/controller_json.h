// Readers of the proxy core's controller replies. The replies come from
// another program: every member is looked up with a type check, and a
// value of an unexpected type counts as absent.
#pragma once

#include <nlohmann/json.hpp>
#include <cstddef>
#include <functional>
#include <map>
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

}  // namespace qv
