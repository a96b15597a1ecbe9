// JSON values from outside peers shown as text.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The deepest nesting read_outside_json accepts; a reply nested deeper is
// treated as unreadable.
inline constexpr int kMaxOutsideJsonDepth = 64;

// The text as JSON, read without exceptions, an unpaired escaped surrogate
// read as U+FFFD; absent when it is no JSON text or nests deeper than
// kMaxOutsideJsonDepth.
std::optional<nlohmann::json> read_outside_json(std::string_view text);

// The value as text: absent for no value; "" for null; "true" / "false";
// a number's JSON text (an integer in decimal); a string's content; an
// array or object as compact JSON (members in key order).
std::optional<std::string> json_value_display_text(const nlohmann::json* value);

// json_value_display_text of the object's member; absent when the value is
// no object or has no such member.
std::optional<std::string> json_member_display_text(const nlohmann::json& value, std::string_view key);

}  // namespace qv
