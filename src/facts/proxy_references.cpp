#include "facts/proxy_references.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/ip_address.h"
#include "util/numbers.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// Character classes of the "C" locale: a byte above 0x7F is none of them.
bool is_separator(char c) { return c == ';' || is_ascii_space(c); }
// A host name or a dotted address.
bool is_name_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.' || c == '-'; }
// Inside the brackets of an IPv6 literal, zone included.
bool is_bracket_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '%' || c == '.' ||
         c == '-';
}
// The name of any URI scheme after its first letter.
bool is_scheme_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '.' || c == '-'; }

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

// The schemes that name an entry of a per-scheme list ("http=host:port")
// and, without "all", a reference written as a URI ("socks5://host:port").
// Where one spelling starts another the longer comes first.
constexpr std::string_view kListSchemes[] = {"https", "http", "ftp", "socks4a", "socks4", "socks5", "socks", "all"};

bool is_uri_scheme(std::string_view word) { return !equals_ignoring_case(word, "all"); }

constexpr std::size_t npos = std::string_view::npos;

// What stands in a shown policy text where a user name and password were.
constexpr std::string_view kMaskedUserInfo = "***";

// "scheme =" at i (blanks allowed around the "="): the position after the
// "=", else npos.
std::size_t list_scheme_end(std::string_view text, std::size_t i) {
  if (i >= text.size()) return npos;
  const char first = lower_ascii(text[i]);
  for (std::string_view scheme : kListSchemes) {
    if (first != scheme.front() || text.size() - i < scheme.size() ||
        !equals_ignoring_case(text.substr(i, scheme.size()), scheme))
      continue;
    std::size_t j = i + scheme.size();
    while (j < text.size() && is_ascii_space(text[j])) ++j;
    if (j < text.size() && text[j] == '=') return j + 1;
  }
  return npos;
}

// "name://" of any scheme at i: the position after "://", else npos.
std::size_t uri_scheme_end(std::string_view text, std::size_t i) {
  if (i >= text.size() || !is_ascii_letter(text[i])) return npos;
  std::size_t j = i + 1;
  while (j < text.size() && is_scheme_char(text[j])) ++j;
  return text.substr(j, 3) == "://" ? j + 3 : npos;
}

std::size_t separator_from(std::string_view text, std::size_t i) {
  while (i < text.size() && !is_separator(text[i])) ++i;
  return i;
}

// The last "@" in [at, end of its piece), given the "@" at `at`.
std::size_t last_at_of_piece(std::string_view text, std::size_t at) {
  std::size_t last = at;
  for (std::size_t i = at; i < text.size() && !is_separator(text[i]); ++i)
    if (text[i] == '@') last = i;
  return last;
}

// One user name and password in a policy text: the bytes [begin, at), ended
// by the "@" at `at`.
struct UserInfoSpan {
  std::size_t begin = 0, at = 0;
};

// Every user name and password of a text, left to right. A text is a list
// of entries separated by ";" and blanks. What counts as user information:
// - after a "scheme://" of any scheme, or after the "scheme=" of a
//   per-scheme entry: everything up to the last "@" of the piece that holds
//   the first "@" before the next entry that starts with "scheme=" or
//   "scheme://" and before the line ends (at a CR or LF). It may hold "/",
//   ";" and blanks: "http://u:1 2@h:3" names h:3, never u:1; an "@" on
//   another line (a bypass entry "ops@intranet" in netsh's text) is none.
// - in a bare entry (one without a scheme in front of its first "@"):
//   everything up to the last "@" before the next ";" or blank, so
//   "10.0.0.1:8080;u@10.0.0.2:3128" keeps both endpoints.
// Every byte is looked at a bounded number of times, so the work grows
// linearly with the text, whatever it holds.
class UserInfoFinder {
 public:
  explicit UserInfoFinder(std::string_view text) : text_(text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!is_separator(text[i]) && (i == 0 || is_separator(text[i - 1])) &&
          (list_scheme_end(text, i) != npos || uri_scheme_end(text, i) != npos))
        scheme_entries_.push_back(i);
  }

  std::vector<UserInfoSpan> run() {
    std::vector<UserInfoSpan> spans;
    std::size_t i = 0;
    while (i < text_.size()) {
      if (is_separator(text_[i])) {
        ++i;
        continue;
      }
      i = entry(i, spans);
    }
    return spans;
  }

 private:
  // Notes the user information of the entry that starts at i; returns
  // where the entry ends.
  std::size_t entry(std::size_t i, std::vector<UserInfoSpan>& spans) {
    std::size_t info = list_scheme_end(text_, i);
    if (info != npos) {
      if (const std::size_t uri = uri_scheme_end(text_, info); uri != npos) info = uri;
    } else {
      const std::size_t piece_end = separator_from(text_, i);
      std::size_t at = npos;
      bool run_has_letter = false;
      for (std::size_t k = i; k < piece_end && info == npos && at == npos; ++k) {
        const char c = text_[k];
        if (c == '@') {
          at = k;
        } else if (c == ':' && run_has_letter && text_.substr(k, 3) == "://") {
          info = k + 3;
        } else {
          run_has_letter = is_scheme_char(c) && (run_has_letter || is_ascii_letter(c));
        }
      }
      if (info == npos) {
        if (at != npos) spans.push_back({i, last_at_of_piece(text_, at)});
        return piece_end;
      }
    }

    std::size_t rest = info;
    const std::size_t at = next_at(info);
    if (at != npos && at < next_scheme_entry(info) && at < next_line_end(info)) {
      const std::size_t last = last_at_of_piece(text_, at);
      spans.push_back({info, last});
      rest = last + 1;
    }
    return separator_from(text_, rest);
  }

  // The first "@" at or after i; the calls come with rising i, so the text
  // is searched once.
  std::size_t next_at(std::size_t i) { return next_of(i, "@", at_); }
  // The first CR or LF at or after i, alike.
  std::size_t next_line_end(std::size_t i) { return next_of(i, "\r\n", line_end_); }

  struct Found {
    std::size_t position = npos;
    bool searched = false;
  };
  std::size_t next_of(std::size_t i, std::string_view bytes, Found& found) {
    if (!found.searched || (found.position != npos && found.position < i)) {
      found.position = text_.find_first_of(bytes, i);
      found.searched = true;
    }
    return found.position;
  }

  // The first entry after i that starts with a scheme; npos when none.
  std::size_t next_scheme_entry(std::size_t i) {
    while (next_entry_ < scheme_entries_.size() && scheme_entries_[next_entry_] <= i) ++next_entry_;
    return next_entry_ < scheme_entries_.size() ? scheme_entries_[next_entry_] : npos;
  }

  std::string_view text_;
  std::vector<std::size_t> scheme_entries_;
  std::size_t next_entry_ = 0;
  Found at_, line_end_;
};

}  // namespace

std::string strip_proxy_user_info(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t kept = 0;
  for (const UserInfoSpan& span : UserInfoFinder(text).run()) {
    out.append(text.substr(kept, span.begin - kept));
    kept = span.at + 1;
  }
  out.append(text.substr(kept));
  return out;
}

std::string mask_proxy_user_info(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t kept = 0;
  for (const UserInfoSpan& span : UserInfoFinder(text).run()) {
    // Blanks after "scheme =" belong to the entry's form.
    std::size_t begin = span.begin;
    while (begin < span.at && is_ascii_space(text[begin])) ++begin;
    if (begin == span.at) continue;  // "scheme://@host": nothing to hide
    out.append(text.substr(kept, begin - kept));
    out += kMaskedUserInfo;
    kept = span.at;
  }
  out.append(text.substr(kept));
  return out;
}

namespace {

// One reference found in the cleaned text; the views point into it.
struct Reference {
  std::string_view scheme, host, port;
  std::size_t end = 0;
};

// A host and a port at q: a bracketed IPv6 literal or a run of name
// characters, then ":" and one to five digits that no further digit
// follows. Sets host, port and end; false when there is none.
bool host_and_port_at(std::string_view text, std::size_t q, Reference& ref) {
  const std::size_t n = text.size();
  std::size_t h = q;
  if (q < n && text[q] == '[') {
    ++h;
    while (h < n && is_bracket_char(text[h])) ++h;
    if (h == q + 1 || h >= n || text[h] != ']') return false;
    ++h;
  } else {
    while (h < n && is_name_char(text[h])) ++h;
    if (h == q) return false;
  }
  if (h >= n || text[h] != ':') return false;
  std::size_t d = h + 1;
  while (d < n && is_ascii_digit(text[d])) ++d;
  if (d == h + 1 || d - h - 1 > 5) return false;
  ref.host = text.substr(q, h - q);
  ref.port = text.substr(h + 1, d - h - 1);
  ref.end = d;
  return true;
}

// The scheme written at w and ending at e, the end of its run of name
// characters, in front of a host: "scheme=" (blanks around the "=") or
// "scheme://".
bool prefixed_reference_at(std::string_view text, std::size_t w, std::size_t e, Reference& ref) {
  const std::string_view scheme = text.substr(w, e - w);
  std::size_t q = e;
  while (q < text.size() && is_ascii_space(text[q])) ++q;
  if (q < text.size() && text[q] == '=') {
    ++q;
    while (q < text.size() && is_ascii_space(text[q])) ++q;
    if (host_and_port_at(text, q, ref)) {
      ref.scheme = scheme;
      return true;
    }
    return false;
  }
  if (is_uri_scheme(scheme) && text.substr(e, 3) == "://" && host_and_port_at(text, e + 3, ref)) {
    ref.scheme = scheme;
    return true;
  }
  return false;
}

// The leftmost reference at or after p, found as a backtracking matcher of
// "(scheme\s*=\s*|scheme://)?host:port" would find it, but scanning run by
// run: a reference starts at the start of a run of name characters (a scheme
// or the host itself) or at the scheme that ends the run; nowhere else in the
// run. So every run is read a bounded number of times.
std::optional<Reference> next_reference(std::string_view text, std::size_t p) {
  Reference ref;
  while (p < text.size()) {
    const char c = text[p];
    if (c == '[') {
      if (host_and_port_at(text, p, ref)) return ref;
      ++p;
      continue;
    }
    if (!is_name_char(c)) {
      ++p;
      continue;
    }
    std::size_t e = p;
    while (e < text.size() && is_name_char(text[e])) ++e;
    std::size_t scheme_start = npos;
    const char last = lower_ascii(text[e - 1]);
    for (std::string_view scheme : kListSchemes) {
      if (last == scheme.back() && e - p >= scheme.size() &&
          equals_ignoring_case(text.substr(e - scheme.size(), scheme.size()), scheme)) {
        scheme_start = e - scheme.size();
        break;
      }
    }
    if (scheme_start == p && prefixed_reference_at(text, p, e, ref)) return ref;
    if (host_and_port_at(text, p, ref)) return ref;
    if (scheme_start != npos && scheme_start != p && prefixed_reference_at(text, scheme_start, e, ref)) return ref;
    p = e;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ProxyEndpoint> parse_proxy_endpoints(std::string_view text, std::string_view source) {
  std::vector<ProxyEndpoint> out;
  if (text.empty()) return out;

  const std::string cleaned = strip_proxy_user_info(text);
  std::unordered_set<std::string> seen;  // scheme, host and port of every endpoint kept
  std::size_t p = 0;
  while (const auto ref = next_reference(cleaned, p)) {
    p = ref->end;
    const auto port = parse_u16(ref->port);
    if (!port || *port == 0) continue;

    std::string_view host = ref->host;
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

    // Compared as numbers: "0080" and "80" are the same port.
    if (!seen.insert(std::string(ref->scheme) + '\n' + std::string(host) + '\n' + std::to_string(*port)).second)
      continue;

    ProxyEndpoint endpoint;
    endpoint.source = std::string(source);
    endpoint.scheme = std::string(ref->scheme);
    endpoint.host = std::string(host);
    endpoint.endpoint = format_host_port(host, *port);
    endpoint.port = *port;
    out.push_back(std::move(endpoint));
  }
  return out;
}

bool is_local_address(const Facts& facts, std::string_view host) {
  if (host.empty()) return false;
  if (is_loopback_host(host)) return true;
  if (is_unspecified_address(host)) return false;
  if (facts.local_addresses_raw.count(to_lower_unicode(host)) != 0) return true;
  return facts.local_addresses_normalized.count(normalize_address(host)) != 0;
}

std::optional<TcpSocketEntry> find_listener_for_endpoint(const Facts& facts, std::string_view host,
                                                        std::uint16_t port) {
  std::vector<const TcpSocketEntry*> on_port;
  for (const TcpSocketEntry& listener : facts.tcp_listeners)
    if (listener.local_port == port) on_port.push_back(&listener);
  if (on_port.empty()) return std::nullopt;

  const auto first_where = [&](auto&& accept) -> std::optional<TcpSocketEntry> {
    for (const TcpSocketEntry* listener : on_port)
      if (accept(*listener)) return *listener;
    return std::nullopt;
  };
  const auto bound_to_loopback = [](const TcpSocketEntry& l) { return is_loopback_host(l.local_address); };
  const auto bound_to_any = [](const TcpSocketEntry& l) { return is_unspecified_address(l.local_address); };

  if (auto exact = first_where([&](const TcpSocketEntry& l) { return same_address(l.local_address, host); }))
    return exact;
  if (is_loopback_host(host))
    if (auto loopback = first_where(bound_to_loopback)) return loopback;
  // A wildcard listener serves only connections made to this machine: a
  // proxy on another host is not the local process that listens on the same
  // port number.
  if (is_local_address(facts, host)) {
    if (auto any = first_where(bound_to_any)) return any;
    if (auto loopback = first_where(bound_to_loopback)) return loopback;
  }
  return std::nullopt;
}

}  // namespace qv
