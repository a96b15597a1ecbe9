// The portal's user-information reply (JSON, JSONP or comma-separated), as
// the HTTP client hands it over: a body of lenient UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "facts/campus_user_info.h"
#include "fuzz_support.h"
#include "util/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::HttpResponse reply;
  reply.body = qv::sanitize_utf8(qv::fuzz::as_text(data, size));
  reply.status = 200;
  const qv::CampusUserInfo info = qv::read_campus_user_info(reply);
  FUZZ_CHECK(info.text == qv::trim_unicode(reply.body));
  const qv::CampusLogin& login = info.login;
  if (!login.online)
    FUZZ_CHECK(login.user_name.empty() && login.online_ip.empty() && login.sum_bytes.empty() &&
               login.sum_seconds.empty());
  // Every text goes to the console and the report.
  for (const std::string* text : {&login.user_name, &login.online_ip, &login.sum_bytes, &login.sum_seconds})
    FUZZ_CHECK(qv::is_valid_utf8(*text));
  FUZZ_CHECK(login == qv::read_campus_login(info.text));

  // An error page never reads as logged in.
  reply.status = 404;
  const qv::CampusUserInfo error_page = qv::read_campus_user_info(reply);
  FUZZ_CHECK(!error_page.login.online && error_page.text == info.text);
  return 0;
}
