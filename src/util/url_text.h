// URLs as the program shows them.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The URL without the user information of its authority, so that
// "http://user:pass@pac.example/p.pac" shows as "http://pac.example/p.pac".
// A URL is a scheme (after any leading white space) followed by ":" and one
// or more "/" or "\" ("http:\\host\p.pac" is read as Windows reads it). Its
// authority ends at "/", "\", "?" or "#"; the user information runs to the
// last "@" before the host:
// - when an "@" stands in front of the first of those ends: the last "@"
//   before it;
// - otherwise, when the text in front of that end is no host (nor
//   host:port), the password holds one of those characters
//   ("http://u:PW/x@pac.example/p.pac"): the last "@" before the next end
//   that follows the first "@".
// An "@" in the path, query or fragment of a URL with a host is kept. A
// text without "scheme:/" in front, or without an "@" in its user
// information, comes back unchanged; the leading white space is kept.
std::string url_without_user_info(std::string_view url);

}  // namespace qv
