// The portal's user-information reply ("/cgi-bin/rad_user_info") read as
// login information: JSON, JSONP (a callback around a JSON object) or the
// comma-separated form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "probe/http_client.h"

namespace qv {

struct CampusLogin {
  std::string user_name;
  std::string online_ip;
  std::string sum_bytes;
  std::string sum_seconds;
  bool online = false;

  friend bool operator==(const CampusLogin&, const CampusLogin&) = default;
};

// The login information of a reply text (already trimmed), by the first
// shape it has: it begins with "{" (JSON), it holds "(" (JSONP: the JSON
// between the first "(" and the last ")"), or it holds "," (at least 9
// fields: 0 user name, 8 online address, 3 bytes, 4 seconds, untrimmed).
// The JSON shapes are online only with a non-empty "user_name"; every other
// text is not online, with all four texts "".
CampusLogin read_campus_login(std::string_view text);

struct CampusUserInfo {
  std::string text;  // the reply body trimmed; "" without a reply
  CampusLogin login;

  friend bool operator==(const CampusUserInfo&, const CampusUserInfo&) = default;
};

// The reply of the user-information call: its trimmed body, read as login
// information only when the status is 200 (an error page never reads as
// logged in). No reply gives the empty record.
CampusUserInfo read_campus_user_info(const std::optional<HttpResponse>& reply);

}  // namespace qv
