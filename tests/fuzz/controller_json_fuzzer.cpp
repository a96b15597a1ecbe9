// The proxy core's controller replies ("/version", "/connections"): JSON
// from a local listener that may be any program, nested deep or shaped
// wrong. The depth test must agree with the depth of what parses, and the
// streamed reading of "/connections" must give what a reading of the whole
// reply gives, entry for entry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <optional>

#include "fuzz_support.h"
#include "mihomo/controller_json.h"
#include "util/json_escapes.h"
#include "util/unicode_text.h"

namespace {

// The depth of the deepest array or object (a scalar has depth 0), without
// recursion.
int nesting_depth(const nlohmann::json& value) {
  int deepest = 0;
  std::vector<std::pair<const nlohmann::json*, int>> stack{{&value, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (!node->is_structured()) continue;
    if (depth + 1 > deepest) deepest = depth + 1;
    for (const nlohmann::json& child : *node) stack.emplace_back(&child, depth + 1);
  }
  return deepest;
}

void check_text(const std::string& text) { FUZZ_CHECK(qv::is_valid_utf8(text)); }

// What the graph reads of an entry.
struct Reading {
  std::string label, name, path;
  std::vector<std::string> chains;
  bool names_something() const { return !name.empty() || !path.empty() || !label.empty(); }
  friend bool operator==(const Reading&, const Reading&) = default;
};

Reading reading(const nlohmann::json& entry) {
  static const nlohmann::json kNone;
  Reading r;
  r.label = qv::connection_route_label(entry);
  const nlohmann::json* metadata = &kNone;
  if (entry.is_object()) {
    if (const auto it = entry.find("metadata"); it != entry.end()) metadata = &*it;
    if (const auto it = entry.find("chains"); it != entry.end() && it->is_array())
      for (const nlohmann::json& item : *it)
        if (item.is_string() && !item.get_ref<const std::string&>().empty()) r.chains.push_back(item);
  }
  r.name = qv::json_first_nonempty_str(*metadata, "processName", "process");
  r.path = qv::json_first_nonempty_str(*metadata, "processPath", "processPathName");
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = qv::fuzz::as_text(data, size);

  const auto reply = qv::parse_controller_json(body);
  const bool within = qv::json_nesting_within(body, qv::kControllerJsonDepthLimit);
  if (reply) {
    FUZZ_CHECK(within && nesting_depth(*reply) <= qv::kControllerJsonDepthLimit);
    check_text(qv::json_first_nonempty_str(*reply, "version", "meta"));
  } else if (within && size < 4096) {
    // Refused though shallow enough: then it is no JSON at all.
    const nlohmann::json any = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    FUZZ_CHECK(any.is_discarded());
  }

  // A text the reader accepts holds no unpaired escaped surrogate (the
  // reader takes a NUL byte for the end of the text); the mended one keeps
  // every position.
  const std::optional<std::string> mended = qv::json_with_unpaired_surrogates_replaced(body);
  if (mended) FUZZ_CHECK(mended->size() == body.size());
  if (body.find('\0') == std::string_view::npos &&
      !nlohmann::json::parse(body.begin(), body.end(), nullptr, false).is_discarded())
    FUZZ_CHECK(!mended);

  const qv::ControllerConnections connections = qv::connections_from_reply(body);
  FUZZ_CHECK(connections.entries.size() <= qv::kMaxKeptConnections);
  std::vector<Reading> kept;
  for (const nlohmann::json& entry : connections.entries) {
    kept.push_back(reading(entry));
    FUZZ_CHECK(kept.back().names_something());
    for (const std::string* text : {&kept.back().label, &kept.back().name, &kept.back().path}) check_text(*text);
  }
  if (reply) {
    // The whole reply read at once: its entries that name something.
    std::vector<Reading> expected;
    const auto list = reply->is_object() ? reply->find("connections") : reply->end();
    if (reply->is_object() && list != reply->end() && list->is_array())
      for (const nlohmann::json& entry : *list)
        if (Reading r = reading(entry); r.names_something() && expected.size() <= qv::kMaxKeptConnections)
          expected.push_back(std::move(r));
    if (expected.size() > qv::kMaxKeptConnections) {
      expected.pop_back();
      FUZZ_CHECK(connections.cut_at.has_value());
    } else {
      FUZZ_CHECK(!connections.cut_at);
    }
    FUZZ_CHECK(kept == expected);
  } else if (!within) {
    FUZZ_CHECK(kept.empty() && !connections.cut_at);  // nested too deep: refused whole
  }
  for (const auto& [chain, labels] : qv::route_labels_by_chain(connections.entries, 3)) {
    FUZZ_CHECK(!chain.empty() && labels.size() <= 3);
    for (const std::string& label : labels) FUZZ_CHECK(!label.empty());
  }
  return 0;
}
