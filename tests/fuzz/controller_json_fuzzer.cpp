// The proxy core's controller replies ("/version", "/connections"): JSON
// from a local listener that may be any program, nested deep or shaped
// wrong. The depth test must agree with the depth of what parses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "mihomo/controller_json.h"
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

  const std::vector<nlohmann::json> connections = qv::connections_from_reply(body);
  for (const nlohmann::json& entry : connections) {
    check_text(qv::connection_route_label(entry));
    if (entry.is_object()) {
      const auto metadata = entry.find("metadata");
      if (metadata != entry.end()) {
        check_text(qv::json_first_nonempty_str(*metadata, "processName", "process"));
        check_text(qv::json_first_nonempty_str(*metadata, "processPath", "processPathName"));
      }
    }
  }
  for (const auto& [chain, labels] : qv::route_labels_by_chain(connections, 3)) {
    FUZZ_CHECK(!chain.empty() && labels.size() <= 3);
    for (const std::string& label : labels) FUZZ_CHECK(!label.empty());
  }
  return 0;
}
