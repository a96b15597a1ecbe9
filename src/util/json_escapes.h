// Escaped UTF-16 surrogates in JSON text from outside peers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The text with every "\uXXXX" escape inside a JSON string that names a
// surrogate outside a high-low pair (a high surrogate not followed at once
// by an escaped low one, a low one without a high one before it) replaced
// by "\ufffd"; absent when the text holds none. A JSON reader refuses a
// whole text for one such escape; replaced, only that string shows U+FFFD
// and the rest reads as before. The replacement is as long as the escape,
// so every position in the text stays where it was. Linear in the text.
std::optional<std::string> json_with_unpaired_surrogates_replaced(std::string_view text);

}  // namespace qv
