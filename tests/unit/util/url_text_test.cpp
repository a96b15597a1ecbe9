// URLs shown without the user information of their authority.
#include <gtest/gtest.h>

#include "util/url_text.h"

namespace qv {
namespace {

TEST(UrlWithoutUserInfo, DropsUserAndPasswordOfTheAuthorityOnly) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://user:pass@pac.example/p.pac", "http://pac.example/p.pac"},
      {"http://user@pac.example:8080/p.pac", "http://pac.example:8080/p.pac"},
      {"HTTPS://User:Pw@PAC.example/x.pac", "HTTPS://PAC.example/x.pac"},
      {"http://user:pass@pac.example", "http://pac.example"},
      {"http://user:pass@pac.example?x=1", "http://pac.example?x=1"},
      // A password holding "@" goes as a whole: the host follows the last one.
      {"http://u:p@ss@pac.example/p.pac", "http://pac.example/p.pac"},
      {"http://u:p@[fe80::1]:80/p.pac", "http://[fe80::1]:80/p.pac"},
      {"file://admin:secret@server/share/p.pac", "file://server/share/p.pac"},
      {"http://@pac.example/p.pac", "http://pac.example/p.pac"},
      // Nothing to drop: no user information, or an "@" past the authority.
      {"http://pac.example/p.pac", "http://pac.example/p.pac"},
      {"http://pac.example/p.pac?owner=a@b", "http://pac.example/p.pac?owner=a@b"},
      {"http://pac.example/dir@x/p.pac", "http://pac.example/dir@x/p.pac"},
      {"http://pac.example#a@b", "http://pac.example#a@b"},
      // Windows ends the host at a backslash too: what follows is the path.
      {"http://pac.example\\a@b/p.pac", "http://pac.example\\a@b/p.pac"},
      {"http://[::1]:8080/p.pac", "http://[::1]:8080/p.pac"},
      {"file:///C:/proxy/p.pac", "file:///C:/proxy/p.pac"},
      // No "scheme://" in front: not a URL with an authority, left as it is.
      {"pac.example/p.pac", "pac.example/p.pac"},
      {"user:pass@pac.example/p.pac", "user:pass@pac.example/p.pac"},
      {"1http://u:p@host/", "1http://u:p@host/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_without_user_info(c.url), c.shown) << c.url;
}

// The forms Windows reads as URLs too: white space in front, "\" for "/"
// after the scheme, and passwords that hold an end of the authority.
TEST(UrlWithoutUserInfo, DropsThePasswordOfEveryFormWindowsReads) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {" http://u:secret@pac.example/p.pac", " http://pac.example/p.pac"},
      {"\t \r\nhttp://u:secret@pac.example/p.pac", "\t \r\nhttp://pac.example/p.pac"},
      {"http:\\\\u:secret@pac.example\\p.pac", "http:\\\\pac.example\\p.pac"},
      {"http:/\\u:secret@pac.example/p.pac", "http:/\\pac.example/p.pac"},
      {"http:/u:secret@pac.example/p.pac", "http:/pac.example/p.pac"},
      {"http:///u:secret@pac.example/p.pac", "http:///pac.example/p.pac"},
      // A password holding "/", "\", "?" or "#": the text in front of it
      // is no host, so the user information runs to the "@".
      {"http://u:PW/x@pac.example/p.pac", "http://pac.example/p.pac"},
      {"http://u:PW#x@pac.example/p.pac", "http://pac.example/p.pac"},
      {"http://u:P?W@pac.example/p.pac", "http://pac.example/p.pac"},
      {"http://u:P\\W@pac.example\\p.pac", "http://pac.example\\p.pac"},
      {"http://u:P/W@x@pac.example/p.pac", "http://pac.example/p.pac"},
      {"http://u:P/W@pac.example/p.pac?owner=a@b", "http://pac.example/p.pac?owner=a@b"},
      {"http://u:P/W@pac.example", "http://pac.example"},
      {" HTTP:\\\\u:P#W@PAC.example:8080\\x.pac", " HTTP:\\\\PAC.example:8080\\x.pac"},
      // In front of the path stands a host: the "@" after it is the path's.
      {"http://pac.example:8080/dir@x/p.pac", "http://pac.example:8080/dir@x/p.pac"},
      {"http://[fe80::1%2]:80/a@b", "http://[fe80::1%2]:80/a@b"},
      {"http://pac.example:/a@b", "http://pac.example:/a@b"},
      {"  pac.example/p.pac", "  pac.example/p.pac"},
      {"http:u:secret@pac.example/p.pac", "http:u:secret@pac.example/p.pac"},  // no "/" after the scheme
  };
  for (const auto& c : cases) EXPECT_EQ(url_without_user_info(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace qv
