// URLs as the program shows them.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The URL without the user information of its authority: in
// "scheme://user:pass@host/path" everything from just after "://" to the
// last "@" before the authority ends (at "/", "\", "?" or "#", the places
// where Windows ends the host part) goes, so "http://user:pass@pac.example/p.pac"
// shows as "http://pac.example/p.pac". A text without "scheme://" in front,
// or without an "@" in its authority, comes back unchanged; an "@" in the
// path, query or fragment is kept.
std::string url_without_user_info(std::string_view url);

}  // namespace qv
