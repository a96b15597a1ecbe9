/*
 * Turns the reply of a login query into one flat record, whichever of three text shapes the body
 * has. read_campus_user_info trims and keeps the body, and passes it on only for a good status;
 * read_campus_login then picks a shape and commits to it, so a text that fails in its shape is not
 * tried as the next one. Both JSON shapes end in login_from_json, the comma shape in
 * leading_fields. A text that cannot be read gives the default record, not an error.
 */
#include "facts/campus_user_info.h"

#include <vector>

#include "facts/json_display_text.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

constexpr std::size_t kCommaFields = 9;

// The four login texts of a JSON reply; online only with a user name.
CampusLogin login_from_json(const nlohmann::json& value) {
  CampusLogin login;
  const std::string name = json_member_display_text(value, "user_name").value_or("");
  if (name.empty()) return login;
  login.online = true;
  login.user_name = name;
  login.online_ip = json_member_display_text(value, "online_ip").value_or("");
  login.sum_bytes = json_member_display_text(value, "sum_bytes").value_or("");
  login.sum_seconds = json_member_display_text(value, "sum_seconds").value_or("");
  return login;
}

// The first kCommaFields fields of a comma-separated text (empty fields
// count); fewer when the text has fewer. The rest is not split.
std::vector<std::string_view> leading_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (fields.size() < kCommaFields) {
    const std::size_t comma = text.find(',', start);
    // The last field has no comma after it. For "a," the second pass starts at the end of the
    // text, where substr is still valid and gives an empty field.
    if (comma == std::string_view::npos) {
      fields.push_back(text.substr(start));
      break;
    }
    fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return fields;
}

}  // namespace

CampusLogin read_campus_login(std::string_view text) {
  if (starts_with(text, "{")) {
    const std::optional<nlohmann::json> value = read_outside_json(text);
    return value ? login_from_json(*value) : CampusLogin{};
  }
  if (const std::size_t open = text.find('('); open != std::string_view::npos) {
    const std::size_t close = text.rfind(')');
    // For ")(" close is 0 and open is 1, and the unsigned length close - open - 1 below would wrap
    // around.
    if (close == std::string_view::npos || close < open) return {};
    const std::optional<nlohmann::json> value = read_outside_json(text.substr(open + 1, close - open - 1));
    return value ? login_from_json(*value) : CampusLogin{};
  }
  if (contains(text, ",")) {
    const std::vector<std::string_view> fields = leading_fields(text);
    if (fields.size() < kCommaFields) return {};
    // The values go in by member order, so reordering CampusLogin would silently swap these texts.
    return CampusLogin{std::string(fields[0]), std::string(fields[8]), std::string(fields[3]), std::string(fields[4]),
                       true};
  }
  return {};
}

CampusUserInfo read_campus_user_info(const std::optional<HttpResponse>& reply) {
  CampusUserInfo info;
  if (!reply) return info;
  info.text = std::string(trim_unicode(reply->body));
  if (reply->status == 200) info.login = read_campus_login(info.text);
  return info;
}

}  // namespace qv
