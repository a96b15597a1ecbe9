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

// Arrays and objects of a reply nested deeper than this refuse it whole (a
// local listener could otherwise exhaust the memory or the stack of every
// later reader).
inline constexpr int kControllerJsonDepthLimit = 64;

// Whether no array or object of the text lies deeper than the limit,
// brackets inside strings not counted; exact for valid JSON, and linear,
// so a hostile reply is refused before anything is built from it.
bool json_nesting_within(std::string_view text, int limit);

// The body as JSON within the depth limit, an unpaired escaped surrogate
// read as U+FFFD; absent when it is no JSON, or nested too deep.
std::optional<nlohmann::json> parse_controller_json(std::string_view body);

// The "/connections" entries as the graph reads them. Each kept entry is an
// object with only what the readers above and the runtime ranking look at:
// "metadata" with the process name and path ("processName", else
// "process"; "processPath", else "processPathName"; each under its first
// key), "rule", "rulePayload" (with a rule) and the non-empty strings of
// "chains", each member only when it holds text. An entry that names none
// of them (no process, rule or chain) would match and label nothing, and
// is not kept, so memory follows what the graph can use, not the reply's
// size or shape.
struct ControllerConnections {
  std::vector<nlohmann::json> entries;  // in reply order
  // The list was cut: the reply ended inside it (the HTTP client keeps
  // 4 MiB of a reply, and a busy core lists more), or it holds more entries
  // to keep than kMaxKeptConnections. The entries before the cut are kept,
  // and this many of the list's elements were read before it.
  std::optional<std::size_t> cut_at;
};

// At most this many entries of one reply are kept: 4 MiB of entries of the
// usual size (some 500 bytes, 250 at the least) hold far fewer, while an
// entry that is no more than a rule's name or a process's would otherwise
// cost some 200 bytes of memory for every 13 bytes of the reply.
inline constexpr std::size_t kMaxKeptConnections = 16384;

// The reply's "connections" array, read as a stream without building the
// whole reply. Nothing is kept when the body is no JSON (a cut inside the
// list excepted), is nested too deep, is no object or has no such array.
// An unpaired escaped surrogate spoils only its own text (U+FFFD).
ControllerConnections connections_from_reply(std::string_view body);

}  // namespace qv
